// A process that runs one all-or-nothing extraction on its main thread and
// stops in it, with its staging folder made and locked: once the directory
// is read it writes "running" to standard output and waits for a line on
// standard input before it goes on. Then it prints the outcome as JSON.
//
//   node atomic-child.js PACKAGE TARGET MODE
'use strict';

const fs = require('node:fs');
const { addon } = require('./module');

const [packageFile, target, atomic] = process.argv.slice(2);
const extract = addon.i[Symbol.for('addon.extract')];
let waited = false;
const onProgress = () => {
  if (waited) return;
  waited = true;
  fs.writeSync(1, 'running\n');
  const byte = Buffer.alloc(1);
  while (fs.readSync(0, byte, 0, 1) === 1 && byte[0] !== 0x0a);
};
let outcome;
try {
  const { written } = extract(packageFile, target, '', { onProgress, atomic });
  outcome = { written: written.length };
} catch (error) {
  outcome = { code: error.code, message: error.message };
}
fs.writeSync(1, `${JSON.stringify(outcome)}\n`);
