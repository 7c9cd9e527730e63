// Worker side of the test of an aborted decode in promises_options.test.js: runs the
// promise forms' native decoding entry on a payload of many inflate passes
// with the abort flag that the test holds, says "started" just before, and
// answers what the call ended with: its code and the passes it made.
'use strict';

const { parentPort, workerData } = require('node:worker_threads');
const tools = require('../../../tools');
const { addon, settings } = require('./module');

addon.i(() => 'key');
const decode = addon.i[Symbol.for('addon.decode')];
// Text that inflates slowly, to 64 MiB: 2048 passes.
const letters = Buffer.alloc(64 << 20);
for (let i = 0, x = 1; i < letters.length; i++) {
  x = (Math.imul(x, 1103515245) + 12345) >>> 0;
  letters[i] = 97 + ((x >>> 24) % 12);
}
const payload = tools.makePayload(letters, settings);

parentPort.postMessage('started');
try {
  decode(payload, { abort: workerData.abort });
  parentPort.postMessage({ resolved: true });
} catch (error) {
  parentPort.postMessage({
    code: error.code,
    message: error.message,
    passes: error.inflateResults,
  });
}
