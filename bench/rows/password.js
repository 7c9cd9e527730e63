// pwd against building the same password in JavaScript.
'use strict';

const { execFileSync, spawnSync } = require('node:child_process');
const path = require('node:path');

const { addon, settings } = require('../../scripts/built-module');
const { compare, median, formatTime, timeAlone } = require('../harness');

const prefix = settings.CredentialPrefix;
const sizes = [
  ['16 B', 16, 0.8],
  ['1 KiB', 1024, 0.6],
  ['1 MiB', 1024 * 1024, 0.5],
];

function text(length) {
  const chars = 'abcdefghijklmnopqrstuvwxyz0123456789-_/';
  let out = '';
  while (out.length < length) out += chars[out.length % chars.length];
  return out;
}

const sides = {
  module: (s) => () => addon.pwd(s),
  peer: (s) => () => prefix + Buffer.from(s).toString('base64'),
};

// The 1 MiB row once more with each side alone in a fresh process, its
// garbage collected inside its own time (harness.timeAlone): a long result
// of pwd is an external string, freed by the collector.
const ALONE_CALLS = 1000;
const ALONE_ROUNDS = 3;

function alone(side) {
  const run = spawnSync(process.execPath, ['--expose-gc', __filename, 'alone', side], {
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'inherit'],
    env: process.env,
  });
  if (run.status !== 0) throw new Error(`pwd bench child failed: ${run.status}`);
  return Number(run.stdout);
}

module.exports = {
  title: "pwd(s) vs prefix + Buffer.from(s).toString('base64')",
  run() {
    return sizes.map(([label, length, goal]) => {
      const s = text(length);
      if (addon.pwd(s) !== prefix + Buffer.from(s).toString('base64')) {
        throw new Error('pwd and its peer disagree');
      }
      return compare({
        name: `pwd ${label}`,
        peer: 'Buffer base64',
        ours: sides.module(s),
        theirs: sides.peer(s),
        goal,
      });
    });
  },
  notes() {
    return [aloneNote(), ...encoderNotes()];
  },
};

// The encoder's own speed on each path this processor has, from the native
// program: in cache (1 MiB) and from memory (64 MiB). The program is a
// Linux build.
function encoderNotes() {
  if (process.platform === 'win32') return [];
  const program = path.join(__dirname, '..', '..', 'build', 'bench', 'base64_throughput');
  let rows;
  try {
    rows = JSON.parse(execFileSync(program, ['5'], { encoding: 'utf8' }));
  } catch (error) {
    return [`Base64 throughput not measured: ${error.message.split('\n')[0]}`];
  }
  const sizes = [...new Set(rows.map((r) => r.bytes))];
  return sizes.map((bytes) => {
    const paths = rows.filter((r) => r.bytes === bytes);
    const rates = paths.map((r) => `${r.path} ${(r.bytesPerSecond / 1e9).toFixed(1)}`);
    return `Base64 of ${bytes >> 20} MiB, GB/s of input: ${rates.join(', ')}`;
  });
}

function aloneNote() {
  const times = { module: [], peer: [] };
  for (let round = 0; round < ALONE_ROUNDS; round++) {
    for (const side of Object.keys(times)) times[side].push(alone(side));
  }
  const ours = median(times.module);
  const theirs = median(times.peer);
  return (
    `pwd 1 MiB, each side alone (${ALONE_CALLS} calls and a full collection, median of ` +
    `${ALONE_ROUNDS} processes): module ${formatTime(ours)}, peer ${formatTime(theirs)}, ` +
    `ratio ${(ours / theirs).toFixed(2)}`
  );
}

if (require.main === module && process.argv[2] === 'alone') {
  const fn = sides[process.argv[3]](text(1024 * 1024));
  process.stdout.write(String(timeAlone(fn, ALONE_CALLS)));
}
