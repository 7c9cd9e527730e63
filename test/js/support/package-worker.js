// Worker side of makePackageSync (packages.js): runs makePackage for each
// message, posts the outcome on the shared port and wakes the waiting thread.
'use strict';

const { parentPort, workerData } = require('node:worker_threads');
const { makePackage } = require('../../../tools');

const { signal, port } = workerData;
parentPort.on('message', async ({ source, file, credentials, settings, options }) => {
  let reply;
  try {
    reply = { made: await makePackage(source, file, credentials, settings, options) };
  } catch (error) {
    reply = { error: error.message };
  }
  port.postMessage(reply);
  Atomics.store(signal, 0, 1);
  Atomics.notify(signal, 0);
});
