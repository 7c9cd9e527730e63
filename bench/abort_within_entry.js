#!/usr/bin/env node
// How soon an abort stops the work inside one large piece of it: a package
// of six 18 MiB entries (stored, then deflated) extracted with
// addon/promises at 1 and at 4 threads, and a payload that decodes to
// 64 MiB (of text that inflates slowly), each aborted part way through, at a point drawn afresh for
// each
// run. Prints,
// per case, the time from the abort to the promise's rejection (median,
// least and most over the runs that the abort stopped). An extraction that
// the abort stopped leaves the entries before it, complete, and nothing of
// the entry it was in (an abort that came once every entry was in place is
// counted apart, as too late); a decode that it stopped made fewer
// passes than a whole one (its "4444:" lines, which go to standard output,
// are counted run by run through a pipe by a child of this script).
//
//   node bench/abort_within_entry.js [runs=12]
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const runs = process.argv[2] === '--decode-child' ? 12 : Number(process.argv[2] || 12);
const ENTRY_SIZE = 18 << 20;
const ENTRIES = 6;
const DECODED_SIZE = 64 << 20;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const summary = (values) =>
  `median ${median(values).toFixed(1)} ms (${Math.min(...values).toFixed(1)} to ` +
    `${Math.max(...values).toFixed(1)})`;

// Text that deflates to about a third, so a deflated entry takes a while to
// inflate, not only to read.
function content(size) {
  const out = Buffer.alloc(size);
  let x = 12345;
  for (let i = 0; i < size; i++) {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    out[i] = 97 + ((x >>> 24) % 12);
  }
  return out;
}

// The time one whole run takes, so the aborts land inside the work.
async function timeOf(call) {
  const started = performance.now();
  await call();
  return performance.now() - started;
}

async function abortAt(delay, call) {
  const controller = new AbortController();
  const pending = call(controller.signal);
  await new Promise((resolve) => setTimeout(resolve, delay));
  const abortedAt = performance.now();
  controller.abort();
  const outcome = await pending.then(() => 'resolved', (error) => error.name);
  return { outcome, after: performance.now() - abortedAt };
}

async function extraction() {
  const tools = require('../tools');
  const promises = require('../lib/promises');
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-abort-within-'));
  try {
    const data = content(ENTRY_SIZE);
    for (const method of ['store', 'deflate']) {
      const file = path.join(work, `${method}.zip`);
      const entries = Array.from({ length: ENTRIES }, (_, n) => ({ name: `large-${n}.bin`, data }));
      await tools.makePackage(entries, file, undefined, undefined, { method });
      for (const threads of [1, 4]) {
        promises.configure({ extractThreads: threads });
        let n = 0;
        const out = () => path.join(work, `out-${n++}`);
        await promises.extract(file, out(), ''); // the worker started
        const whole = await timeOf(() => promises.extract(file, out(), ''));
        const delays = [];
        let late = 0;
        for (let run = 0; run < runs; run++) {
          const target = out();
          // From a fifth to four fifths of the way.
          const { outcome, after } = await abortAt(whole * (0.2 + 0.6 * Math.random()), (signal) =>
            promises.extract(file, target, '', { signal }),
          );
          const left = fs.existsSync(target) ? fs.readdirSync(target) : [];
          for (const name of left) {
            if (fs.statSync(path.join(target, name)).size !== ENTRY_SIZE)
              throw new Error(`${name} is left incomplete`);
          }
          if (outcome === 'AbortError' && left.length < ENTRIES) delays.push(after);
          else late++;
        }
        console.log(
          `extract, ${ENTRIES} ${method === 'store' ? 'stored' : 'deflated'} entries of 18 MiB, ` +
            `${threads} thread(s) ` +
            `(a whole run ${whole.toFixed(0)} ms): rejected ${summary(delays)} after the abort ` +
            `in ${delays.length} runs, the entry in progress removed; ${late} aborts came after ` +
              `the last entry`,
        );
      }
    }
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

// In children, whose standard output (the decodes' lines, and a line "run"
// after each run) this process reads: one times a whole decode, another,
// where no decoded text was ever made (its collection would stall the
// timings), aborts decodes.
function decodeChild(mode, ...args) {
  const child = spawnSync(
    process.execPath,
    [__filename, '--decode-child', mode, ...args.map(String)],
    { encoding: 'utf8', maxBuffer: 1 << 28 },
  );
  if (child.status !== 0) throw new Error(child.stderr);
  return { report: JSON.parse(child.stderr.trim().split('\n').pop()), stdout: child.stdout };
}

function decoding() {
  const { whole } = decodeChild('whole').report;
  const { report, stdout } = decodeChild('abort', whole);
  const passes = stdout
    .split('run\n')
    .slice(1, -1)
    .map((part) => part.split('\n').filter((line) => line.startsWith('4444:')).length);
  const all = DECODED_SIZE / 32768;
  const delays = report.delays.filter((_, run) => passes[run] < all);
  const stopped = passes.filter((count) => count < all);
  console.log(
    `decode to 64 MiB (a whole run ${whole.toFixed(0)} ms, ${all} passes): rejected ` +
      `${summary(delays)} after the abort ` +
      `in ${delays.length} runs that it stopped (after ${Math.min(...stopped)} to ` +
        `${Math.max(...stopped)} passes); ` +
      `${runs - delays.length} aborts came after the last pass`,
  );
}

async function decodeInChild(mode, whole) {
  const tools = require('../tools');
  const promises = require('../lib/promises');
  const { addon, settings } = require('../test/js/support/module');
  addon.i(() => 'key');
  const payload = tools.makePayload(content(DECODED_SIZE), settings);
  await promises.decode(tools.makePayload('warm', settings));
  fs.writeSync(1, 'run\n'); // the warm-up's line, dropped
  if (mode === 'whole') {
    process.stderr.write(
      `${JSON.stringify({ whole: await timeOf(() => promises.decode(payload)) })}\n`,
    );
    return;
  }
  const delays = [];
  for (let run = 0; run < runs; run++) {
    // The inflation is about the first half of a whole run; the string and
    // its way to this thread the rest.
    const { after } = await abortAt(Number(whole) * (0.05 + 0.4 * Math.random()), (signal) =>
      promises.decode(payload, { signal }),
    );
    fs.writeSync(1, 'run\n');
    delays.push(after);
  }
  process.stderr.write(`${JSON.stringify({ delays })}\n`);
}

if (process.argv[2] === '--decode-child') {
  decodeInChild(process.argv[3], process.argv[4]);
} else {
  (async () => {
    await extraction();
    decoding();
  })().catch((error) => {
    console.error(error);
    process.exitCode = 1;
  });
}
