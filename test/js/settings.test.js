'use strict';

// The build-time settings check: a settings file that breaks a rule must fail
// the build with a message naming the field and the rule. The generator runs
// in this process; the build runs the same function as a program.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { root } = require('./support/module');

const { generate: generateHeader } = require('../../settings/generate');
const { SettingsError } = require('../../settings/rules');
const valid = JSON.parse(fs.readFileSync(path.join(root, 'settings', 'default.json'), 'utf8'));

function generate(content) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-settings-'));
  try {
    const input = path.join(dir, 'settings.json');
    fs.writeFileSync(input, typeof content === 'string' ? content : JSON.stringify(content));
    const header = path.join(dir, 'out', 'build_settings.h');
    let error = null;
    try {
      generateHeader(input, header, path.join(dir, 'copy.json'));
    } catch (thrown) {
      error = thrown;
    }
    return { error, header: fs.existsSync(header) ? fs.readFileSync(header, 'utf8') : null };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const withValue = (key, value) => ({ ...valid, [key]: value });
const without = (key) => {
  const copy = { ...valid };
  delete copy[key];
  return copy;
};

// [description, file content, pattern the message must match]
const invalidFiles = [
  ['not JSON', '{"CredentialPrefix": "KWX",', /not valid JSON/],
  ['an array', '[]', /one JSON object/],
  ['a missing key', without('UrlSigningKey'), /missing key "UrlSigningKey"/],
  ['an unknown key', withValue('Extra', 1), /unknown key "Extra"/],
  ['a lower-case prefix', withValue('CredentialPrefix', 'kwx'), /"CredentialPrefix" must be exactly 3 upper-case/],
  ['a 4-letter prefix', withValue('CredentialPrefix', 'KWXY'), /"CredentialPrefix" must be exactly 3/],
  ['a 13-character key', withValue('UrlSigningKey', 'k'.repeat(13)), /"UrlSigningKey" must be exactly 14 printable/],
  ['a key with a tab', withValue('UrlSigningKey', 'k'.repeat(13) + '\t'), /"UrlSigningKey" must be exactly 14 printable/],
  ['a key with a non-ASCII character', withValue('UrlSigningKey', 'k'.repeat(13) + 'é'), /"UrlSigningKey"/],
  ['a negative offset', withValue('TimestampOffset', -1), /"TimestampOffset" must be an integer from 0 to 4294967295/],
  ['an offset past 32 bits', withValue('TimestampOffset', 4294967296), /"TimestampOffset" must be an integer/],
  ['a fractional offset', withValue('TimestampOffset', 1.5), /"TimestampOffset" must be an integer/],
  ['an offset given as text', withValue('TimestampOffset', '10'), /"TimestampOffset" must be an integer/],
  ['a marker with a digit', withValue('TimestampMarker', 'AB1'), /"TimestampMarker" must be exactly 3 upper-case/],
  ['a short table', withValue('PayloadScrambleTable', 'ab'.repeat(254)), /"PayloadScrambleTable" must be 510 hexadecimal digits/],
  ['a table with a non-hex digit', withValue('PayloadScrambleTable', 'zz' + 'ab'.repeat(254)), /"PayloadScrambleTable"/],
  ['a 3-character first password part', withValue('PackagePasswordPart1', 'abc'), /"PackagePasswordPart1" must be exactly 4 printable/],
  ['a 16-character second password part', withValue('PackagePasswordPart2', 'p'.repeat(16)), /"PackagePasswordPart2" must be exactly 15 printable/],
];

test('a settings file that breaks a rule is refused with the field and the rule', async (t) => {
  for (const [description, content, message] of invalidFiles) {
    await t.test(description, () => {
      const result = generate(content);
      assert.ok(result.error instanceof SettingsError, `a SettingsError, not ${result.error}`);
      assert.match(result.error.message, /^settings file \S+settings\.json: /);
      assert.match(result.error.message, message);
      assert.equal(result.header, null, 'no header is written for a refused file');
    });
  }
});

test('the generated header compiles and holds exactly the values of the file, secrets masked afresh', (t) => {
  const compiler = spawnSync('g++', ['--version']);
  if (compiler.status !== 0) return t.skip('g++ is not available');
  const settings = {
    ...valid,
    UrlSigningKey: ' ~"\\?x!y#z$%&\'',
    TimestampOffset: 4294967295,
    PayloadScrambleTable: '00ff'.repeat(127) + '7f',
  };
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-settings-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const input = path.join(dir, 'settings.json');
  fs.writeFileSync(input, JSON.stringify(settings));
  const header = path.join(dir, 'settings', 'build_settings.h');
  generateHeader(input, header, path.join(dir, 'copy.json'));
  fs.writeFileSync(
    path.join(dir, 'print.cc'),
    `#include <cstdio>
#include "settings/build_settings.h"
using namespace addon::settings;
template <std::size_t N>
void Print(const MaskedSecret<N>& secret) {
  const SecretBuffer<N> value(secret);
  std::fwrite(value.data(), 1, value.size(), stdout);
}
int main() {
  std::printf("%s|", CredentialPrefix);
  Print(UrlSigningKeyFirstHalf);
  Print(UrlSigningKeySecondHalf);
  std::printf("|%u|%s|", TimestampOffset, TimestampMarker);
  const SecretBuffer table(PayloadScrambleTable);
  for (std::size_t i = 0; i < table.size(); ++i) std::printf("%02x", table[i]);
  std::printf("|");
  Print(PackagePasswordPart1);
  std::printf("|");
  Print(PackagePasswordPart2);
}
`,
  );
  const program = path.join(dir, 'print');
  const sources = path.join(root, 'src');
  const built = spawnSync('g++', ['-std=c++17', '-Wall', '-Wextra', '-Werror', '-I', dir, '-I', sources, path.join(dir, 'print.cc'), '-o', program], { encoding: 'utf8' });
  assert.equal(built.status, 0, built.stderr);
  const printed = spawnSync(program, { encoding: 'utf8' }).stdout;
  assert.equal(
    printed,
    [
      settings.CredentialPrefix,
      settings.UrlSigningKey,
      '4294967295',
      settings.TimestampMarker,
      settings.PayloadScrambleTable,
      settings.PackagePasswordPart1,
      settings.PackagePasswordPart2,
    ].join('|'),
  );

  // A second run draws new masks: the same values, stored differently.
  const again = path.join(dir, 'again', 'build_settings.h');
  generateHeader(input, again, path.join(dir, 'copy2.json'));
  assert.notEqual(fs.readFileSync(again, 'utf8'), fs.readFileSync(header, 'utf8'));
});
