// h and g against the same work in plain JavaScript (node:crypto, string
// building, Buffer Base64), and the bulk throughput of the SHA-1 engine
// against OpenSSL's on the same machine.
'use strict';

const { execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const path = require('node:path');

const { addon, settings } = require('../../scripts/built-module');
const { compare, median } = require('../harness');

const root = path.resolve(__dirname, '..', '..');
const key = settings.UrlSigningKey;

// 120 bytes, the size of a typical request URL of the application.
const url = 'https://api.example.test/v2/library/items?user=1234567&page=3&sort=recent&lang=en-US&fields=id,title,cover&session=ab12c';
// 1 MiB of URL text: where the hash, not the call, sets the time.
const longUrl = `${url}&`.repeat(Math.ceil((1 << 20) / (url.length + 1))).slice(0, 1 << 20);

const ESCAPES = {
  '"': '\\"',
  '\\': '\\\\',
  '\b': '\\b',
  '\f': '\\f',
  '\n': '\\n',
  '\r': '\\r',
  '\t': '\\t',
};
// eslint-disable-next-line no-control-regex -- the control characters are what is escaped
const NEEDS_ESCAPE = /["\\\x00-\x1f]/;

// The token's string form: cut at the first zero character, escaped as the
// module does (upper-case \u00XX), raw UTF-8 otherwise.
function quote(text) {
  const zero = text.indexOf('\0');
  if (zero >= 0) text = text.slice(0, zero);
  if (!NEEDS_ESCAPE.test(text)) return `"${text}"`;
  // eslint-disable-next-line no-control-regex -- as above
  const escaped = text.replace(/["\\\x00-\x1f]/g, (c) =>
    ESCAPES[c] ?? `\\u${c.charCodeAt(0).toString(16).toUpperCase().padStart(4, '0')}`,
  );
  return `"${escaped}"`;
}

function tokenInJs(requestUrl, userId, member, userToken, fl, lc, campaign) {
  const urlsign = crypto.createHmac('sha1', key).update(requestUrl).digest('base64');
  const seconds = Math.floor(Date.now() / 1000) + settings.TimestampOffset;
  const t = settings.TimestampMarker + Buffer.from(String(seconds)).toString('base64');
  const text =
    `{\n   "campaign" : ${quote(campaign)},\n   "fl" : ${fl | 0},\n   "lc" : ${lc | 0},\n` +
    `   "t" : "${t}",\n   "token" : ${quote(userToken)},\n   "urlsign" : "${urlsign}",\n` +
    `   "userid" : ${quote(userId)},\n   "v_lumo" : ${member}\n}\n`;
  return `${settings.CredentialPrefix} ${Buffer.from(text).toString('base64')}`;
}

const tokenArgs = [
  url,
  '1234567',
  true,
  'eyJhbGciOiJIUzI1NiJ9.c2Vzc2lvbi10b2tlbg.sig',
  3,
  -1,
  'spring-2024',
];

function sameToken() {
  // The two read the clock separately, and the C library's coarse clock may
  // turn the second a few milliseconds after Date.now(): retry across a
  // second's boundary, 20 ms apart.
  const pause = new Int32Array(new SharedArrayBuffer(4));
  for (let i = 0; i < 3; i++) {
    if (addon.g(...tokenArgs) === tokenInJs(...tokenArgs)) return true;
    Atomics.wait(pause, 0, 0, 20);
  }
  return false;
}

const MiB = 1 << 20;
// The machine's load drifts; engine and OpenSSL runs alternate and the
// medians of the rounds are compared.
const THROUGHPUT_ROUNDS = 5;

function engineSecondsPerMiB() {
  const program = path.join(root, 'build', 'bench', 'sha1_throughput');
  const result = JSON.parse(execFileSync(program, ['9'], { encoding: 'utf8' }));
  return result.secondsPerPass;
}

// OpenSSL's SHA-1 at 8192-byte blocks, in bytes per second.
function opensslBytesPerSecond(env) {
  const out = execFileSync(
    'openssl',
    ['speed', '-evp', 'sha1', '-bytes', '8192', '-seconds', '1'],
    {
      encoding: 'utf8',
      env: { ...process.env, ...env },
      stdio: ['ignore', 'pipe', 'ignore'],
    },
  );
  const match = /^sha1\s+([\d.]+)k\s*$/m.exec(out);
  if (!match) throw new Error(`unexpected openssl speed output:\n${out}`);
  return Number(match[1]) * 1000;
}

const throughputNotes = [];

const OPENSSL_PEERS = [
  // Bit 29 of the second capability word is SHA-NI; hiding it leaves
  // OpenSSL its best code without the SHA extensions.
  { label: 'OpenSSL without SHA-NI', env: { OPENSSL_ia32cap: ':~0x20000000' }, goal: 0.6 },
  { label: 'OpenSSL full speed', env: {}, goal: undefined },
];

function throughputRows() {
  const engine = [];
  const peers = OPENSSL_PEERS.map(() => []);
  try {
    for (let round = 0; round < THROUGHPUT_ROUNDS; round++) {
      engine.push(engineSecondsPerMiB());
      OPENSSL_PEERS.forEach((peer, i) => peers[i].push(opensslBytesPerSecond(peer.env)));
    }
  } catch (error) {
    throughputNotes.push(`SHA-1 throughput not measured: ${error.message.split('\n')[0]}`);
    return [];
  }
  const ours = median(engine);
  const oursRate = MiB / ours;
  throughputNotes.push(
    `SHA-1 engine on 1 MiB: ${(oursRate / 1e6).toFixed(0)} MB/s (median of ${THROUGHPUT_ROUNDS} ` +
      `rounds)`,
  );
  return OPENSSL_PEERS.map((peer, i) => {
    const rate = median(peers[i]);
    const share = oursRate / rate;
    throughputNotes.push(
      `${peer.label}: ${(rate / 1e6).toFixed(0)} MB/s; the engine reaches ${share.toFixed(2)} of ` +
        `it` +
        (peer.goal ? ` (goal: at least ${peer.goal}${share >= peer.goal ? '' : ', MISSED'})` : ''),
    );
    // As times per MiB, so the table's ratio reads like the other rows:
    // a throughput share of at least 0.6 is a time ratio of at most 1/0.6.
    return {
      name: 'SHA-1 engine, time per MiB',
      peer: `${peer.label} (8 KiB blocks)`,
      oursMs: ours * 1e3,
      theirsMs: (MiB / rate) * 1e3,
      ratio: 1 / share,
      goal: peer.goal && Math.floor((1 / peer.goal) * 100) / 100,
    };
  });
}

module.exports = {
  title: 'h and g vs plain JavaScript; SHA-1 engine vs OpenSSL',
  run() {
    for (const text of [url, longUrl]) {
      if (addon.h(text) !== crypto.createHmac('sha1', key).update(text).digest('base64')) {
        throw new Error('h and its peer disagree');
      }
    }
    if (!sameToken()) throw new Error('g and its peer disagree');
    return [
      compare({
        name: `h, ${Buffer.byteLength(url)}-byte URL`,
        peer: 'createHmac base64',
        ours: () => addon.h(url),
        theirs: () => crypto.createHmac('sha1', key).update(url).digest('base64'),
        goal: 0.25,
      }),
      compare({
        name: 'h, 1 MiB string',
        peer: 'createHmac base64',
        ours: () => addon.h(longUrl),
        theirs: () => crypto.createHmac('sha1', key).update(longUrl).digest('base64'),
        goal: 0.9,
      }),
      compare({
        name: 'g, same URL',
        peer: 'node:crypto + strings + Buffer',
        ours: () => addon.g(...tokenArgs),
        theirs: () => tokenInJs(...tokenArgs),
        goal: 0.35,
      }),
      // The engine's own benchmark program is a Linux build.
      ...(process.platform === 'win32' ? [] : throughputRows()),
    ];
  },
  notes() {
    return throughputNotes;
  },
};
