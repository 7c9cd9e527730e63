'use strict';

// The build's secret settings are stored masked: none of them may appear in
// the built module as a contiguous byte string. The suite runs against each
// build in turn (the Linux module here, the Windows one under Wine), so both
// binaries are searched.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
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
  [
    'both password parts joined',
    text(settings.PackagePasswordPart1 + settings.PackagePasswordPart2),
  ],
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

test('the build folder keeps no file with the settings beside the module', (t) => {
  // The module lies in the build folder (Windows) or in its Release folder (Linux).
  const buildDir = [path.dirname(addonPath), path.dirname(path.dirname(addonPath))].find((dir) =>
    fs.existsSync(path.join(dir, 'CMakeCache.txt')),
  );
  if (!buildDir) return t.skip('the module was copied out of its build folder');
  assert.ok(
    fs.existsSync(path.join(buildDir, 'generated', 'settings', 'build_settings.h')),
    'the header stays',
  );
  assert.equal(
    fs.existsSync(path.join(buildDir, 'generated', 'settings', 'build_settings.cc')),
    false,
    'the generated source is removed',
  );
  assert.equal(fs.existsSync(path.join(path.dirname(addonPath), 'settings.used.json')), false);
  const cache = fs.readFileSync(path.join(buildDir, 'CMakeCache.txt'), 'latin1');
  for (const [description, bytes] of secrets)
    assert.equal(cache.indexOf(bytes.toString('latin1')), -1, `${description} in the CMake cache`);
});
