// Times an export of the module against its nearest peer in the same
// process. Each round times a batch of calls of one side, then of the other,
// alternating which goes first, so drift in the machine hits both alike; the
// per-call medians over all rounds and their ratio are reported.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const { performance } = require('node:perf_hooks');

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

function timeBatch(fn, batch) {
  const start = performance.now();
  for (let i = 0; i < batch; i++) fn();
  return (performance.now() - start) / batch;
}

// Picks a batch size that makes one batch take about `targetMs`.
function calibrate(fn, targetMs) {
  let batch = 1;
  for (;;) {
    const perCall = timeBatch(fn, batch);
    if (perCall * batch >= targetMs / 4 || batch >= 1 << 20) {
      return Math.max(1, Math.round(targetMs / Math.max(perCall, 1e-6)));
    }
    batch *= 4;
  }
}

/**
 * @param {object} row
 * @param {string} row.name      what is measured
 * @param {string} row.peer      what it is measured against
 * @param {() => void} row.ours  one call of the module
 * @param {() => void} row.theirs one call of the peer
 * @param {number} [row.rounds]  interleaved rounds (default 31)
 * @param {number} [row.targetMs] time of one batch (default 20 ms)
 */
function compare(row) {
  const rounds = row.rounds ?? 31;
  const targetMs = row.targetMs ?? 20;
  row.ours();
  row.theirs();
  const batchOurs = calibrate(row.ours, targetMs);
  const batchTheirs = calibrate(row.theirs, targetMs);
  const ours = [];
  const theirs = [];
  for (let r = 0; r < rounds; r++) {
    if (r % 2 === 0) {
      ours.push(timeBatch(row.ours, batchOurs));
      theirs.push(timeBatch(row.theirs, batchTheirs));
    } else {
      theirs.push(timeBatch(row.theirs, batchTheirs));
      ours.push(timeBatch(row.ours, batchOurs));
    }
  }
  const oursMs = median(ours);
  const theirsMs = median(theirs);
  return {
    name: row.name,
    peer: row.peer,
    oursMs,
    theirsMs,
    ratio: oursMs / theirsMs,
    goal: row.goal,
  };
}

/**
 * One side alone: `calls` calls, then a full collection, timed together, in
 * a process of its own that runs with --expose-gc. A result the host holds
 * outside its heap (an external string) is freed by the collector, which in
 * the interleaved rounds of compare() may run in the other side's batch;
 * here each side pays for its own garbage. Answers the time per call in ms.
 */
function timeAlone(fn, calls) {
  if (typeof global.gc !== 'function') throw new Error('timeAlone needs node --expose-gc');
  for (let i = 0; i < Math.min(calls, 20); i++) fn();
  global.gc();
  const start = performance.now();
  for (let i = 0; i < calls; i++) fn();
  global.gc();
  return (performance.now() - start) / calls;
}

function formatTime(ms) {
  if (ms >= 1) return `${ms.toFixed(2)} ms`;
  if (ms >= 1e-3) return `${(ms * 1e3).toFixed(2)} µs`;
  return `${(ms * 1e6).toFixed(0)} ns`;
}

function printTable(title, results) {
  const header = ['case', 'module', 'peer', 'peer time', 'ratio', 'goal'];
  const lines = results.map((r) => [
    r.name,
    formatTime(r.oursMs),
    r.peer,
    formatTime(r.theirsMs),
    r.ratio.toFixed(2),
    r.goal === undefined ? '' : `<= ${r.goal}${r.ratio <= r.goal ? '' : '  MISSED'}`,
  ]);
  const widths = header.map((h, i) => Math.max(h.length, ...lines.map((l) => l[i].length)));
  const format = (cells) => cells.map((c, i) => c.padEnd(widths[i])).join('  ').trimEnd();
  console.log(`\n${title}`);
  console.log(format(header));
  console.log(format(widths.map((w) => '-'.repeat(w))));
  for (const line of lines) console.log(format(line));
}

// Text-like content that deflates about as well as source files and logs do.
function textLike(seed, length) {
  const words = ['alpha', 'beta', 'gamma', 'delta', 'kappa', 'omega', 'sigma', 'theta', 'zeta',
    'lambda', '\n', '{', '}', '=', ';', 'return', 'value', 'index', 'count'];
  const out = Buffer.alloc(length);
  let state = seed >>> 0 || 1;
  let at = 0;
  while (at < length) {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    const word = words[state % words.length];
    at += out.write(word + (state & 0x100 ? ' ' : String(state % 997)), at);
  }
  return out;
}

// The file system a folder lies on, by the type statfs gives (Linux's magic
// numbers); the extraction tables name it, since the same extraction costs
// twice as much on a disk's file system as in memory.
const FILE_SYSTEMS = new Map([
  [0xef53, 'ext4'],
  [0x01021994, 'tmpfs'],
  [0x58465342, 'xfs'],
  [0x9123683e, 'btrfs'],
  [0x794c7630, 'overlayfs'],
  [0x2fc12fc1, 'zfs'],
  [0x65735546, 'fuse'],
  [0x6969, 'nfs'],
]);

function fileSystemOf(folder) {
  if (process.platform === 'win32') return 'the Windows file system Wine gives (Linux underneath)';
  let type;
  try {
    type = fs.statfsSync(folder).type;
  } catch {
    return 'an unknown file system';
  }
  return FILE_SYSTEMS.get(type) ?? `file system type 0x${type.toString(16)}`;
}

// Where an extraction table's runs extract, for its title: the system's
// temp folder (TMPDIR when set; TMPDIR=/dev/shm measures in memory).
function extractionPlace() {
  const folder = os.tmpdir();
  return `into ${folder}, ${fileSystemOf(folder)}`;
}

module.exports = {
  compare,
  printTable,
  median,
  formatTime,
  textLike,
  timeAlone,
  fileSystemOf,
  extractionPlace,
};
