// A worker of the promise forms: runs one synchronous export (or the
// extraction's native entry) per message and answers { id, value } or
// { id, failure } with the error as data. For `e`
// and `d` the message brings the string that the calling thread's key
// provider returned; this thread's provider answers it for that call only.
'use strict';

const { parentPort } = require('node:worker_threads');
const addon = require('./addon');
const { toData } = require('./errors');

let key;
addon.i(() => key);

// The extraction of extract and extractWithKey: the abort flag, limits and
// report of the native entry; with `progress`, each progress report goes to
// the calling thread as { id, progress } while the call runs.
const extractNative = addon.i[Symbol.for('addon.extract')];
function extraction(id, [archivePath, targetFolder, password, { progress, ...options }]) {
  const onProgress = progress ? (report) => parentPort.postMessage({ id, progress: report }) : undefined;
  return extractNative(archivePath, targetFolder, password, { ...options, onProgress });
}

const operations = {
  e: addon.e,
  u: addon.u,
  d: addon.d,
  // Internal, for the tests of the pool: a worker that ends in the middle of
  // a call, and a call that throws a given value (with own properties added,
  // which the message that brought it has dropped).
  __exit: (code) => process.exit(code),
  __throw: (value, properties) => {
    throw properties === undefined ? value : Object.assign(value, properties);
  },
};

parentPort.on('message', ({ id, op, args, key: providedKey }) => {
  key = providedKey;
  let reply;
  try {
    reply = { id, value: op === 'extract' ? extraction(id, args) : operations[op](...args) };
  } catch (thrown) {
    reply = { id, failure: toData(thrown) };
  } finally {
    key = undefined;
  }
  parentPort.postMessage(reply);
});
