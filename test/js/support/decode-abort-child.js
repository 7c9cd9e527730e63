// Child side of the test of an aborted decode in promises.test.js. Its
// standard output carries the "4444:" lines of the worker's decodes, which
// the test reads: it starts a decode of many passes, aborts it when the
// test (which sees its first line) sends "abort", writes "rejected <name>"
// once the promise settled, then "second", then decodes a short payload
// on the same lane and writes "done". A decode that ran on after its
// rejection would show lines between "rejected" and "second".
'use strict';

const fs = require('node:fs');
const tools = require('../../../tools');
const promises = require('../../../lib/promises');
const { addon, settings } = require('./module');

addon.i(() => 'key');
// Text that inflates slowly, to 32 MiB: about a thousand passes.
const letters = Buffer.alloc(32 << 20);
for (let i = 0, x = 1; i < letters.length; i++) {
  x = (Math.imul(x, 1103515245) + 12345) >>> 0;
  letters[i] = 97 + ((x >>> 24) % 12);
}
const long = tools.makePayload(letters, settings);
const short = tools.makePayload('short', settings);

(async () => {
  await promises.decode(short); // the worker started
  fs.writeSync(1, 'started\n');
  const controller = new AbortController();
  process.once('message', () => controller.abort());
  const outcome = await promises.decode(long, { signal: controller.signal }).then(() => 'resolved', (error) => error.name);
  fs.writeSync(1, `rejected ${outcome}\n`);
  fs.writeSync(1, 'second\n');
  await promises.decode(short);
  fs.writeSync(1, 'done\n');
  process.disconnect();
})();
