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
const crypto = require('node:crypto');
const { root } = require('./support/module');
const rules = require('../../settings/rules');

const { generate: generateHeader } = require('../../settings/generate');
const { SettingsError } = rules;
const valid = JSON.parse(fs.readFileSync(path.join(root, 'settings', 'default.json'), 'utf8'));

function generate(content) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-settings-'));
  try {
    const input = path.join(dir, 'settings.json');
    fs.writeFileSync(
      input,
      typeof content === 'string' ? content : JSON.stringify(content, null, 2),
    );
    const header = path.join(dir, 'out', 'build_settings.h');
    const source = path.join(dir, 'out', 'build_settings.cc');
    let error = null;
    try {
      generateHeader(input, header, source);
    } catch (thrown) {
      error = thrown;
    }
    const written = fs.existsSync(path.join(dir, 'out'))
      ? fs.readdirSync(path.join(dir, 'out'))
      : [];
    return { error, input, written };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const withValue = (key, value) => ({ ...valid, [key]: value });
const VERIFY_KEY = 'b99cddc562c8ff559c06a0ba8540c10569e07b3d4b8a25400ff39d2450d58813';
const without = (key) => {
  const copy = { ...valid };
  delete copy[key];
  return copy;
};
const fileText = (settings) => JSON.stringify(settings, null, 2);
// The development file's text with one more line after its first.
const withLine = (line) => fileText(valid).replace('{\n', `{\n  ${line},\n`);

// [description, file content, what the message must say after the file's name]
const invalidFiles = [
  [
    'not JSON',
    '{"CredentialPrefix": "KWX",',
    /^is not valid JSON: unterminated string|^is not valid JSON: unexpected end at line 1, column 28$/,
  ],
  [
    'JSON broken inside a value line',
    fileText(valid).replace('"dev1"', 'dev1'),
    /^is not valid JSON: unexpected character at line 7, column 27$/,
  ],
  [
    'text after the object',
    `${fileText(valid)} x`,
    /^is not valid JSON: more text after the JSON value at line 9, column 3$/,
  ],
  [
    'JSON nested past any depth a settings file needs',
    '['.repeat(100000),
    /^is not valid JSON: nesting deeper than 64 levels at line 1, column 66$/,
  ],
  ['an array', '[]', /^must hold one JSON object$/],
  ['a missing key', without('UrlSigningKey'), /^missing key "UrlSigningKey"$/],
  [
    'an unknown key, not named',
    withValue('Extra', 1),
    /^unknown key at line 9 \(allowed: CredentialPrefix, UrlSigningKey, /,
  ],
  [
    'a key given twice',
    withLine('"UrlSigningKey": "another-key-14"'),
    /^key "UrlSigningKey" is given twice \(again at line 4\)$/,
  ],
  [
    'an unknown key given twice, not named',
    withLine('"x-secret": 1, "x-secret": 2'),
    /^a key is given twice \(again at line 2\)$/,
  ],
  [
    'a lower-case prefix',
    withValue('CredentialPrefix', 'kwx'),
    /^"CredentialPrefix" must be exactly 3 upper-case ASCII letters \(got another character at position 1\)$/,
  ],
  [
    'a 4-letter prefix',
    withValue('CredentialPrefix', 'KWXY'),
    /^"CredentialPrefix" must be exactly 3 upper-case ASCII letters \(got length 4\)$/,
  ],
  [
    'a 13-character key',
    withValue('UrlSigningKey', 'k'.repeat(13)),
    /^"UrlSigningKey" must be exactly 14 printable ASCII characters \(0x20..0x7E\) \(got length 13\)$/,
  ],
  [
    'a key with a tab',
    withValue('UrlSigningKey', 'k'.repeat(13) + '\t'),
    /^"UrlSigningKey" must be .* \(got another character at position 14\)$/,
  ],
  [
    'a key with a non-ASCII character',
    withValue('UrlSigningKey', 'k'.repeat(12) + 'é'),
    /^"UrlSigningKey" must be .* \(got another character at position 13\)$/,
  ],
  [
    'a key given as a number',
    withValue('UrlSigningKey', 12345678901234),
    /^"UrlSigningKey" must be a string of exactly 14 .* \(got a number\)$/,
  ],
  [
    'a negative offset',
    withValue('TimestampOffset', -1),
    /^"TimestampOffset" must be an integer from 0 to 4294967295 \(got a number outside that range\)$/,
  ],
  [
    'an offset past 32 bits',
    withValue('TimestampOffset', 4294967296),
    /^"TimestampOffset" must be an integer .* \(got a number outside that range\)$/,
  ],
  [
    'a fractional offset',
    withValue('TimestampOffset', 1.5),
    /^"TimestampOffset" must be an integer .* \(got a number with a fraction\)$/,
  ],
  [
    'an offset given as text',
    withValue('TimestampOffset', '86400'),
    /^"TimestampOffset" must be an integer .* \(got a string\)$/,
  ],
  [
    'a marker with a digit',
    withValue('TimestampMarker', 'AB1'),
    /^"TimestampMarker" must be exactly 3 upper-case ASCII letters \(got another character at position 3\)$/,
  ],
  [
    'a short table',
    withValue('PayloadScrambleTable', valid.PayloadScrambleTable.slice(2)),
    /^"PayloadScrambleTable" must be 510 hexadecimal digits, the 255 table bytes in order \(got 508 digits\)$/,
  ],
  [
    'a table with a non-hex digit',
    withValue(
      'PayloadScrambleTable',
      `${valid.PayloadScrambleTable.slice(0, 6)}g${valid.PayloadScrambleTable.slice(7)}`,
    ),
    /^"PayloadScrambleTable" must be 510 .* \(got a character that is not a hexadecimal digit at position 7\)$/,
  ],
  [
    'a 3-character first password part',
    withValue('PackagePasswordPart1', 'abc'),
    /^"PackagePasswordPart1" must be exactly 4 printable .* \(got length 3\)$/,
  ],
  [
    'a 16-character second password part',
    withValue('PackagePasswordPart2', 'p'.repeat(16)),
    /^"PackagePasswordPart2" must be exactly 15 printable .* \(got length 16\)$/,
  ],
  [
    'verifying keys as one text',
    withValue('PackageVerifyKeys', VERIFY_KEY),
    /^"PackageVerifyKeys" must be a list of 1 to 4 Ed25519 public keys, each 64 hexadecimal digits \(got a string\)$/,
  ],
  [
    'no verifying key',
    withValue('PackageVerifyKeys', []),
    /^"PackageVerifyKeys" must be a list .* \(got 0 keys\)$/,
  ],
  [
    'five verifying keys',
    withValue(
      'PackageVerifyKeys',
      [1, 2, 3, 4, 5].map((n) => `${n}`.repeat(64)),
    ),
    /^"PackageVerifyKeys" must be a list .* \(got 5 keys\)$/,
  ],
  [
    'a verifying key of 63 digits',
    withValue('PackageVerifyKeys', [VERIFY_KEY, VERIFY_KEY.slice(1)]),
    /^"PackageVerifyKeys" must be a list .* \(got 63 digits in key 2\)$/,
  ],
  [
    'a verifying key with a non-hex digit',
    withValue('PackageVerifyKeys', [`${VERIFY_KEY.slice(0, 9)}x${VERIFY_KEY.slice(10)}`]),
    /^"PackageVerifyKeys" must be a list .* \(got a character that is not a hexadecimal digit at position 10 of key 1\)$/,
  ],
  [
    'a verifying key given twice',
    withValue('PackageVerifyKeys', [VERIFY_KEY, VERIFY_KEY.toUpperCase()]),
    /^"PackageVerifyKeys" must be a list .* \(key 2 is key 1 again\)$/,
  ],
  [
    'a requirement that is no boolean',
    { ...valid, PackageVerifyKeys: [VERIFY_KEY], RequirePackageSignature: 'yes' },
    /^"RequirePackageSignature" must be true or false \(got a string\)$/,
  ],
  [
    'a requirement without keys',
    withValue('RequirePackageSignature', false),
    /^"RequirePackageSignature" is given without "PackageVerifyKeys"$/,
  ],
];

// Every value text of the file, and the long ones' parts, that a message must not show.
function valuesIn(content) {
  const texts = new Set();
  const add = (text) => {
    if (text.length >= 3) texts.add(text);
  };
  for (const value of Object.values(valid)) add(String(value));
  for (const match of String(
    typeof content === 'string' ? content : JSON.stringify(content),
  ).matchAll(/"((?:[^"\\]|\\.)*)"\s*[,}\]\n]/g)) {
    add(match[1]);
  }
  if (typeof content === 'object') for (const value of Object.values(content)) add(String(value));
  return [...texts];
}

test('a settings file that breaks a rule is refused with the key and the rule, never a ' +
  'value', async (t) => {
  for (const [description, content, message] of invalidFiles) {
    await t.test(description, () => {
      const result = generate(content);
      assert.ok(result.error instanceof SettingsError, `a SettingsError, not ${result.error}`);
      const lines = result.error.message.split('\n').filter(Boolean);
      assert.equal(lines.length, 1, result.error.message);
      const prefix = `settings file ${result.input}: `;
      assert.ok(lines[0].startsWith(prefix), lines[0]);
      assert.match(lines[0].slice(prefix.length), message);
      for (const value of valuesIn(content))
        assert.ok(!lines[0].includes(value), `the message shows ${JSON.stringify(value)}`);
      assert.deepEqual(result.written, [], 'nothing is written for a refused file');
    });
  }
});

test('the fingerprint is SHA-256 of the canonical form, its first 16 bytes in hex', async (t) => {
  const settings = {
    CredentialPrefix: 'ABC',
    UrlSigningKey: 'key=with spaces',
    TimestampOffset: 0,
    TimestampMarker: 'XYZ',
    PayloadScrambleTable: 'AB'.repeat(255),
    PackagePasswordPart1: 'p1p1',
    PackagePasswordPart2: 'second-part-015',
  };
  settings.UrlSigningKey = 'key=with space';
  const canonical =
    'CredentialPrefix=ABC\nUrlSigningKey=key=with space\nTimestampOffset=0\nTimestampMarker=XYZ\n' +
    `PayloadScrambleTable=${'ab'.repeat(255)}\n` +
    'PackagePasswordPart1=p1p1\nPackagePasswordPart2=second-part-015\n';
  const expected = crypto.createHash('sha256').update(canonical).digest('hex').slice(0, 32);
  await t.test('the canonical form: the rules\' order, decimal, lower-case table', () => {
    assert.equal(rules.canonicalForm(settings), canonical);
    assert.equal(rules.fingerprintOf(settings), expected);
  });
  await t.test('the order of the file\'s keys does not matter', () => {
    const reversed = Object.fromEntries(Object.entries(settings).reverse());
    assert.equal(rules.fingerprintOf(rules.parseSettings(JSON.stringify(reversed), 'x')), expected);
  });
  await t.test('each value changes it', () => {
    for (const key of Object.keys(rules.RULES)) {
      const changed = {
        ...settings,
        [key]:
          key === 'TimestampOffset'
            ? 1
            : key === 'PayloadScrambleTable'
              ? `ac${'ab'.repeat(254)}`
              : `${settings[key].slice(0, -1)}Q`,
      };
      assert.notEqual(rules.fingerprintOf(changed), expected, key);
    }
  });
  await t.test('verifying keys add two lines; without them the form is as before', () => {
    const keyed = { ...settings, PackageVerifyKeys: ['AB'.repeat(32), 'cd'.repeat(32)] };
    const lines =
      `PackageVerifyKeys=${'ab'.repeat(32)},${'cd'.repeat(32)}\n` +
      'RequirePackageSignature=true\n';
    assert.equal(rules.canonicalForm(keyed), canonical + lines);
    assert.equal(
      rules.fingerprintOf({ ...keyed, RequirePackageSignature: true }),
      rules.fingerprintOf(keyed),
    );
    assert.notEqual(
      rules.fingerprintOf({ ...keyed, RequirePackageSignature: false }),
      rules.fingerprintOf(keyed),
    );
    assert.notEqual(
      rules.fingerprintOf({ ...keyed, PackageVerifyKeys: ['cd'.repeat(32), 'ab'.repeat(32)] }),
      rules.fingerprintOf(keyed),
    );
  });
  await t.test('the generated source carries it as text', () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-settings-'));
    t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
    fs.writeFileSync(path.join(dir, 's.json'), JSON.stringify(settings));
    const source = path.join(dir, 'build_settings.cc');
    generateHeader(path.join(dir, 's.json'), path.join(dir, 'h.h'), source);
    assert.ok(fs.readFileSync(source, 'utf8').includes(`"addon-settings-fingerprint:${expected}"`));
    assert.equal(
      rules.fingerprintInBinary(Buffer.from(`\0\0addon-settings-fingerprint:${expected}\0`)),
      expected,
    );
  });
});

test('the generated files compile and hold exactly the values of the file, secrets masked by the ' +
  'settings alone', (t) => {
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
  const source = path.join(dir, 'settings', 'build_settings.cc');
  generateHeader(input, header, source);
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
  const built = spawnSync(
    'g++',
    [
      '-std=c++17',
      '-Wall',
      '-Wextra',
      '-Werror',
      '-I',
      dir,
      '-I',
      sources,
      path.join(dir, 'print.cc'),
      source,
      '-o',
      program,
    ],
    { encoding: 'utf8' },
  );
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

  // The header holds no secret; the source is readable by its owner alone.
  const headerText = fs.readFileSync(header, 'utf8');
  for (const key of [
    'UrlSigningKey',
    'PayloadScrambleTable',
    'PackagePasswordPart1',
    'PackagePasswordPart2',
  ]) {
    assert.ok(
      headerText.includes(`${key.startsWith('Url') ? 'UrlSigningKeyFirstHalf' : key};`),
      `${key} is declared`,
    );
  }
  assert.doesNotMatch(headerText, /0x[0-9a-f]{2}/, 'no byte of a secret in the header');
  assert.ok(!headerText.includes('4294967295'), 'nor the offset');
  assert.equal(fs.statSync(source).mode & 0o777, 0o600);

  // A second run gives the same source, so two builds of these settings give
  // the same binary; the header stays as it was, so nothing that includes it is
  // compiled again. Another value in the file gives other masks for every
  // secret, the unchanged ones too.
  const before = fs.readFileSync(source, 'utf8');
  const headerTime = fs.statSync(header).mtimeMs;
  generateHeader(input, header, source);
  assert.equal(fs.readFileSync(source, 'utf8'), before);
  assert.equal(fs.statSync(header).mtimeMs, headerTime);
  const masks = (text) =>
    Object.fromEntries(
      [...text.matchAll(/MaskedSecret<\d+> (\w+) = \{\s*\{[^}]*\},\s*\{([^}]*)\}/g)].map(
        ([, name, mask]) => [name, mask.match(/0x[0-9a-f]{2}/g)],
      ),
    );
  const first = masks(before);
  assert.deepEqual(Object.keys(first).sort(), [
    'PackagePasswordPart1',
    'PackagePasswordPart2',
    'PayloadScrambleTable',
    'UrlSigningKeyFirstHalf',
    'UrlSigningKeySecondHalf',
  ]);
  for (const [name, bytes] of Object.entries(first))
    assert.ok(!bytes.includes('0x00'), `a zero byte in the mask of ${name}`);
  fs.writeFileSync(input, JSON.stringify({ ...settings, TimestampOffset: 7 }));
  generateHeader(input, header, source);
  const second = masks(fs.readFileSync(source, 'utf8'));
  for (const name of Object.keys(first)) assert.notDeepEqual(second[name], first[name], name);
});
