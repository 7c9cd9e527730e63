'use strict';

// The build's secret settings are stored masked: none of them may appear in
// the built module as a contiguous byte string. The suite runs against each
// build in turn (the Linux module here, the Windows one under Wine), so both
// binaries are searched.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { addonPath, settings } = require('./support/module');
const { fingerprintOf } = require('../../settings/rules');

const binary = fs.readFileSync(addonPath);
const text = (value) => Buffer.from(value, 'latin1');

const secrets = [
  ['UrlSigningKey', text(settings.UrlSigningKey)],
  ['the first half of UrlSigningKey', text(settings.UrlSigningKey.slice(0, 7))],
  ['the second half of UrlSigningKey', text(settings.UrlSigningKey.slice(7))],
  ['PackagePasswordPart1', text(settings.PackagePasswordPart1)],
  ['PackagePasswordPart2', text(settings.PackagePasswordPart2)],
  ['both password parts joined', text(settings.PackagePasswordPart1 + settings.PackagePasswordPart2)],
  ['PayloadScrambleTable', Buffer.from(settings.PayloadScrambleTable, 'hex')],
];

test('the built module holds no secret setting in the clear', async (t) => {
  // The search itself finds what the module does hold as text.
  assert.notEqual(binary.indexOf(text('Wrong number of arguments')), -1);
  for (const [description, bytes] of secrets) {
    await t.test(description, () => {
      assert.equal(binary.indexOf(bytes), -1, `found at offset ${binary.indexOf(bytes)}`);
    });
  }
});

test('the built module carries the fingerprint of its settings, once, as ASCII text', () => {
  const text = binary.toString('latin1');
  const found = [...text.matchAll(/addon-settings-fingerprint:([0-9a-f]{32})/g)].map((m) => m[1]);
  assert.deepEqual(found, [fingerprintOf(settings)]);
});
