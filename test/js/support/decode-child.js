// Child side of decodeInChild (payloads.js): reads { provider, payloads }
// from standard input, decodes each payload and reports the outcomes as JSON
// on file descriptor 3. Standard output carries only d's lines and one
// "case <n>" line before each payload.
'use strict';

const fs = require('node:fs');
const { addon } = require('./module');

const { provider, payloads } = JSON.parse(fs.readFileSync(0, 'utf8'));
if (provider) addon.i(() => 'any key');

const outcomes = payloads.map(({ block, offset, length }, n) => {
  const payload = Buffer.from(block, 'base64').subarray(offset, offset + length);
  fs.writeSync(1, `case ${n}\n`);
  try {
    return { value: addon.d(payload) };
  } catch (error) {
    const { code, resultCode } = error;
    return { error: { name: error.constructor.name, message: error.message, code, resultCode } };
  }
});
fs.writeSync(3, JSON.stringify(outcomes));
