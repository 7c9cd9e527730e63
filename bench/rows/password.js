// pwd against building the same password in JavaScript.
'use strict';

const { spawnSync } = require('node:child_process');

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
    const times = { module: [], peer: [] };
    for (let round = 0; round < ALONE_ROUNDS; round++) {
      for (const side of Object.keys(times)) times[side].push(alone(side));
    }
    const ours = median(times.module);
    const theirs = median(times.peer);
    return [
      `pwd 1 MiB, each side alone (${ALONE_CALLS} calls and a full collection, median of ` +
        `${ALONE_ROUNDS} processes): module ${formatTime(ours)}, peer ${formatTime(theirs)}, ` +
        `ratio ${(ours / theirs).toFixed(2)}`,
    ];
  },
};

if (require.main === module && process.argv[2] === 'alone') {
  const fn = sides[process.argv[3]](text(1024 * 1024));
  process.stdout.write(String(timeAlone(fn, ALONE_CALLS)));
}
