// The worker side of the pool: runs one operation per message and answers
// { id, value } or { id, failure } with the error as data; an operation may
// send { id, ... } messages of its own before that (this.post). For `e` and `d` the
// message brings the string that the calling thread's key provider returned;
// this thread's provider answers it for that call only.
'use strict';

const { parentPort } = require('node:worker_threads');
const addon = require('./addon');
const { toData } = require('./errors');

function serve(operations) {
  let key;
  addon.i(() => key);
  parentPort.on('message', ({ id, op, args, key: providedKey }) => {
    key = providedKey;
    let reply;
    try {
      // `this` of an operation: the call's id, and a way to send the calling
      // thread a message about the call while it runs.
      const call = { id, post: (message) => parentPort.postMessage({ ...message, id }) };
      reply = { id, value: operations[op].apply(call, args) };
    } catch (thrown) {
      reply = { id, failure: toData(thrown) };
    } finally {
      key = undefined;
    }
    parentPort.postMessage(reply);
  });
}

module.exports = { serve };
