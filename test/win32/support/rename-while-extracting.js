'use strict';

// Runs in the Windows node.exe: extracts a package while a worker thread of
// this process keeps trying to rename the folder `a` in the target away, as
// another program of the user could. Prints what it saw as one JSON line.
//
//   node rename-while-extracting.js ADDON PACKAGE OUT

const { Worker } = require('node:worker_threads');

const [addonPath, packagePath, out] = process.argv.slice(2);
const state = new Int32Array(new SharedArrayBuffer(16)); // [running, done, attempts, renamed]

const renamer = new Worker(
  `
  const fs = require('node:fs');
  const path = require('node:path');
  const { workerData: { out, state } } = require('node:worker_threads');
  const folder = path.join(out, 'a');
  // Bounded: at most this many tries, and none once the extraction is over.
  for (let n = 0; n < 1_000_000 && Atomics.load(state, 1) === 0; n++) {
    if (Atomics.load(state, 0) === 0) continue;
    Atomics.add(state, 2, 1);
    try {
      fs.renameSync(folder, path.join(out, 'a.moved-' + n));
      Atomics.add(state, 3, 1);
    } catch {}
  }
  `,
  { eval: true, workerData: { out, state } },
);

renamer.on('online', () => {
  const addon = require(addonPath);
  Atomics.store(state, 0, 1);
  let result;
  try {
    result = addon.u(packagePath, out, '');
  } catch (error) {
    result = { error: error.message };
  }
  Atomics.store(state, 1, 1);
  const attempts = Atomics.load(state, 2);
  const renamed = Atomics.load(state, 3);
  renamer.on('exit', () => console.log(JSON.stringify({ result, attempts, renamed })));
});
