'use strict';

const { makePayload } = require('../../tools');

// The settings that the module was built with; a producer must use the same file.
const { settings } = require('../../scripts/built-module');
const table = Buffer.from(settings.PayloadScrambleTable, 'hex');

module.exports = {
  title: 'i(provider) and d(payload): payload decoding',
  show(addon) {
    addon.i(() => 'any key');
    const text = JSON.stringify({ message: 'Grüße from the server', items: [1, 2, 3] });
    const payload = makePayload(text, settings);
    console.log(`payload: ${payload.length} bytes, ${payload.subarray(0, 12).toString('hex')}...`);
    // d writes its "4444:" line to standard output before it returns.
    const decoded = addon.d(payload);
    console.log(`d(payload) -> ${decoded}`);
    try {
      // One scrambled byte: a final block of the reserved type 3.
      addon.d(Buffer.from([0x50, 0x4b, 0x07 ^ table[0]]));
    } catch (error) {
      console.log(`d(corrupt payload) throws ${error.constructor.name}: ${error.message}`);
    }
  },
};
