'use strict';

// pwd and g on a text whose result would be longer than the host's longest
// string (V8's limit: 2^29 - 24 characters in a 64-bit process, 2^28 - 16 in
// a 32-bit one) fail with a TypeError that says so. Each text is just long
// enough that its result no longer fits.

const test = require('node:test');
const assert = require('node:assert/strict');
const { constants } = require('node:buffer');
const { addon } = require('./support/module');

const limit = constants.MAX_STRING_LENGTH;
// The result is a 3- or 4-character label and 4 Base64 characters for every
// 3 bytes of text or part of 3.
const shortestOverflowing = (label) => 3 * Math.floor((limit - label) / 4) + 1;

const cases = [
  ['pwd', () => addon.pwd('x'.repeat(shortestOverflowing(3))), 'Derived password'],
  // The record's JSON text holds the user token and some 150 bytes more.
  [
    'g',
    () => addon.g('u', 'id', true, 'x'.repeat(shortestOverflowing(4)), 1, 2, 'c'),
    'Request token',
  ],
];

test('a result longer than the longest string the host accepts', async (t) => {
  for (const [name, call, what] of cases) {
    await t.test(name, () => {
      assert.throws(call, (error) => {
        assert.ok(error instanceof TypeError, `${error}`);
        assert.equal(
          error.message,
          `${what} is longer than the longest string the host accepts (${limit} bytes)`,
        );
        assert.equal(error.code, 'ERR_ADDON_TEXT_TOO_LONG');
        return true;
      });
    });
  }
});
