// d against the same decoding in plain JavaScript: copy the body, undo the
// scramble in a loop, zlib.inflateRawSync, toString. d writes a "4444:" line
// per pass to standard output, so each side is timed in a child process whose
// standard output is /dev/null; the child reports on file descriptor 3.
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { performance } = require('node:perf_hooks');
const zlib = require('node:zlib');

const tools = require('../../tools');
const { settings } = require('../../scripts/built-module');
const table = Buffer.from(settings.PayloadScrambleTable, 'hex');

// Goals: at most 0.55 of the peer's time at 64 KiB, 0.7 at 1 MiB and 0.65
// at 8 MiB; the peer's inflate is the zlib bundled with Node, Chromium's, as
// d's is.
const sizes = [
  ['1 KiB', 1 << 10, undefined],
  ['64 KiB', 64 << 10, 0.55],
  ['1 MiB', 1 << 20, 0.7],
  ['8 MiB', 8 << 20, 0.65],
];

// Words and punctuation in a repeatable pseudo-random order: compresses
// about as well as the JSON and prose that payloads carry.
function textLike(length) {
  const words = (
    'the of and to in is that for it as with was on be by this are from or an at which ' +
    'payload session account server request token value user message update result status ' +
    'configuration version download package folder timestamp signature membership campaign'
  ).split(' ');
  let state = 2463534242;
  const parts = [];
  let size = 0;
  while (size < length) {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    const word =
      words[state % words.length] + (state % 17 === 0 ? '.\n' : state % 7 === 0 ? ', ' : ' ');
    parts.push(word);
    size += word.length;
  }
  return parts.join('').slice(0, length);
}

const makePayload = (text) => tools.makePayload(text, settings);

function peerDecode(payload) {
  const body = Buffer.from(payload.subarray(2));
  for (let i = 0; i < body.length; i++) body[i] ^= table[i % 255];
  return zlib.inflateRawSync(body).toString();
}

// Runs this file as a child with standard output sent to /dev/null.
function child(args) {
  const devNull = fs.openSync(os.devNull, 'w');
  try {
    const run = spawnSync(process.execPath, [__filename, ...args], {
      stdio: ['ignore', devNull, 'inherit', 'pipe'],
      maxBuffer: 1 << 20,
    });
    if (run.status !== 0) throw new Error(`payload bench child failed: ${run.status}`);
    return JSON.parse(run.output[3].toString());
  } finally {
    fs.closeSync(devNull);
  }
}

const memory = [];

module.exports = {
  title: 'd(payload) vs copy + XOR loop + zlib.inflateRawSync + toString (text-like data)',
  run() {
    memory.length = 0;
    const results = child(['time']);
    // Peak memory and time of one 8 MiB decode, each side in a fresh process:
    // a first decode pays for every page of fresh memory it touches, which
    // the timed rows, reusing memory call after call, mostly don't see.
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'payload-bench-'));
    try {
      const file = path.join(dir, 'payload.bin');
      const text = textLike(8 << 20);
      fs.writeFileSync(file, makePayload(text));
      for (const side of ['d', 'peer']) memory.push({ side, ...child(['memory', side, file]) });
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
    return results;
  },
  notes() {
    const mib = (kib) => `${(kib / 1024).toFixed(1)} MiB`;
    return memory.map(
      (m) =>
        `8 MiB peak memory, ${m.side}: max RSS ${mib(m.before)} before decoding, ${mib(m.after)} ` +
          `after ` +
        `(+${mib(m.after - m.before)}, ` +
          `${((m.after - m.before) / (m.outputBytes / 1024)).toFixed(2)}x the ` +
        `${mib(m.outputBytes / 1024)} output); first decode in a fresh process ` +
          `${m.ms.toFixed(1)} ms`,
    );
  },
};

// The process's peak resident size in KiB. On Linux the peak of this process
// image (VmHWM): getrusage's maxRSS carries over the peak of the parent that
// spawned it, which after the extraction rows is far larger than a decode.
function peakResidentKiB() {
  if (process.platform !== 'linux') return process.resourceUsage().maxRSS;
  try {
    const match = /^VmHWM:\s+(\d+) kB$/m.exec(fs.readFileSync('/proc/self/status', 'utf8'));
    if (match) return Number(match[1]);
  } catch {
    // no /proc here
  }
  return process.resourceUsage().maxRSS;
}

if (require.main === module) {
  const report = (value) => fs.writeSync(3, JSON.stringify(value));
  const { addon } = require('../../scripts/built-module');
  addon.i(() => 'bench key');
  const [mode, side, file] = process.argv.slice(2);
  if (mode === 'time') {
    const { compare } = require('../harness');
    // ADDON_BENCH_BASELINE names another build of the module (an earlier
    // one, say), compared with this one row by row.
    const baseline = process.env.ADDON_BENCH_BASELINE
      ? require(path.resolve(process.env.ADDON_BENCH_BASELINE))
      : null;
    baseline?.i(() => 'bench key');
    report(
      sizes.flatMap(([label, length, goal]) => {
        const text = textLike(length);
        const payload = makePayload(text);
        if (addon.d(payload) !== text || peerDecode(payload) !== text) {
          throw new Error('d and its peer disagree');
        }
        const name = `d ${label} (payload ${payload.length} B)`;
        const rows = [
          compare({
            name,
            peer: 'JS + zlib',
            ours: () => addon.d(payload),
            theirs: () => peerDecode(payload),
            goal,
          }),
        ];
        if (baseline) {
          rows.push(
            compare({
              name,
              peer: 'baseline build',
              ours: () => addon.d(payload),
              theirs: () => baseline.d(payload),
            }),
          );
          // The baseline against the same peer too: what the module pays for
          // memory depends on what ran between its calls (the peer's
          // allocations move the heap's top and give memory back), which
          // the two builds alternating with each other never show.
          rows.push(
            compare({
              name: `${name}, baseline build`,
              peer: 'JS + zlib',
              ours: () => baseline.d(payload),
              theirs: () => peerDecode(payload),
            }),
          );
        }
        return rows;
      }),
    );
  } else {
    const payload = fs.readFileSync(file);
    const decode = side === 'd' ? addon.d : peerDecode;
    const before = peakResidentKiB();
    const start = performance.now();
    const text = decode(payload);
    const ms = performance.now() - start;
    const after = peakResidentKiB();
    report({ before, after, ms, outputBytes: Buffer.byteLength(text) });
  }
}
