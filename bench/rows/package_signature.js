// What checking a signature costs: u of a signed package in the test build
// with four verifying keys (which copies the package while it hashes it,
// then checks and extracts the copy) against u of the same package unsigned
// in the build without keys; the promise forms' extraction entry with its
// default threads the same way; and the bulk SHA-256 throughput of the
// module's engine on one thread against OpenSSL's. Needs a build with the C++
// tests (the keyed build and bench/sha256_throughput come with them).
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { performance } = require('node:perf_hooks');
const { addon } = require('../../scripts/built-module');
const { median } = require('../harness');
const tools = require('../../tools');
const { signingKey, keyedModule } = require('../../test/js/support/signing');
const { fixtures } = require('./extraction');

const root = path.resolve(__dirname, '..', '..');
const keyed = keyedModule('keyed').addon;
const extractNative = (module) => module.i[Symbol.for('addon.extract')];
// The promise forms' default thread count, as lib/promises.js sets it.
const THREADS = require('../../lib/promises').configure().extractThreads;
const notes = [];

// A row of the table: the signed run against the unsigned one.
function signedRow(name, peer, { signedMs, plainMs }, goal) {
  return { name, peer, oursMs: signedMs, theirsMs: plainMs, ratio: signedMs / plainMs, goal };
}

function countFiles(folder) {
  return fs.readdirSync(folder, { recursive: true, withFileTypes: true }).filter((e) => e.isFile())
    .length;
}

function timeOnce(run, zip, work, expected) {
  const dest = path.join(fs.mkdtempSync(path.join(work, 'out-')), 'target');
  const start = performance.now();
  run(zip, dest);
  const ms = performance.now() - start;
  const files = countFiles(dest);
  fs.rmSync(path.dirname(dest), { recursive: true, force: true });
  if (files !== expected) throw new Error(`wrote ${files} of ${expected} files`);
  return ms;
}

// Alternating rounds of the plain and the signed run; the medians.
function timePair(plain, signed, rounds, work, expected) {
  const times = { plain: [], signed: [] };
  for (let round = -1; round < rounds; round++) {
    const order = round % 2 === 0 ? ['plain', 'signed'] : ['signed', 'plain'];
    for (const side of order) {
      const { run, zip } = side === 'plain' ? plain : signed;
      const ms = timeOnce(run, zip, work, expected);
      if (round >= 0) times[side].push(ms); // round -1 warms the page cache
    }
  }
  return { plainMs: median(times.plain), signedMs: median(times.signed) };
}

function engineBytesPerSecond() {
  const program = path.join(root, 'build', 'bench', 'sha256_throughput');
  return JSON.parse(execFileSync(program, ['9'], { encoding: 'utf8' })).bytesPerSecond;
}

function opensslBytesPerSecond() {
  const out = execFileSync(
    'openssl',
    ['speed', '-evp', 'sha256', '-bytes', '8192', '-seconds', '1'],
    {
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'ignore'],
    },
  );
  const match = /^sha256\s+([\d.]+)k\s*$/m.exec(out);
  if (!match) throw new Error(`unexpected openssl speed output:\n${out}`);
  return Number(match[1]) * 1000;
}

module.exports = {
  title: `signed packages: the keyed build on the signed package against the build without keys ` +
    `on it unsigned (promise entry: ${THREADS} threads)`,
  async run() {
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-bench-signature-'));
    const results = [];
    try {
      const chosen = fixtures.packages().filter((p) => p.key === 'large' || p.key === 'many');
      for (const p of chosen) {
        const entries = p.entries();
        const zip = path.join(work, `${p.key}.zip`);
        await tools.makePackage(entries, zip, null);
        const signedZip = path.join(work, `${p.key}-signed.zip`);
        fs.writeFileSync(signedZip, tools.signPackage(fs.readFileSync(zip), signingKey(4)));
        const goals = p.key === 'large' ? { sync: 1.2, promise: 1.1 } : { sync: 1.05 };
        const sync = timePair(
          { run: (file, dest) => addon.u(file, dest, ''), zip },
          { run: (file, dest) => keyed.u(file, dest, ''), zip: signedZip },
          p.rounds,
          work,
          entries.length,
        );
        results.push(signedRow(`u, ${p.label}`, 'u unsigned, no keys', sync, goals.sync));
        const promise = timePair(
          { run: (file, dest) => extractNative(addon)(file, dest, '', { threads: THREADS }), zip },
          {
            run: (file, dest) => extractNative(keyed)(file, dest, '', { threads: THREADS }),
            zip: signedZip,
          },
          p.rounds,
          work,
          entries.length,
        );
        results.push(
          signedRow(`extract, ${p.label}`, 'extract unsigned, no keys', promise, goals.promise),
        );
      }
    } finally {
      fs.rmSync(work, { recursive: true, force: true });
    }
    // Engine and OpenSSL alternate; their medians.
    const engine = [];
    const openssl = [];
    for (let round = 0; round < 5; round++) {
      engine.push(engineBytesPerSecond());
      openssl.push(opensslBytesPerSecond());
    }
    const ours = median(engine);
    const theirs = median(openssl);
    notes.push(
      `SHA-256 on one thread, 4 MiB pieces: the module's engine ${(ours / 1e9).toFixed(2)} GB/s, ` +
        `OpenSSL ${(theirs / 1e9).toFixed(2)} GB/s (goal: 1.8 GB/s or more)`,
    );
    return results;
  },
  notes: () => notes,
};
