'use strict';

// addon-tools: each command once end to end through the module, and the exit
// codes and one-line messages of failed checks, bad input and bad usage.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { addon, addonPath, settings, root } = require('./support/module');
const { decodeInChild } = require('./support/payloads');

const cli = path.join(root, 'tools', 'cli.js');
const settingsFile = path.join(path.dirname(addonPath), 'settings.used.json');
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-tools-cli-'));
test.after(() => fs.rmSync(scratch, { recursive: true, force: true }));

function run(args, { input, env } = {}) {
  const child = spawnSync(process.execPath, [cli, ...args], {
    input: input ?? '',
    env: { ...process.env, ADDON_SETTINGS_FILE: '', ...env },
    maxBuffer: 64 << 20,
  });
  return { status: child.status, stdout: child.stdout, stderr: child.stderr.toString() };
}

// A failure is one line on standard error, with no stack trace.
function assertOneLine(result, status, message) {
  assert.equal(result.status, status, result.stderr);
  assert.match(result.stderr, /^[^\n]+\n$/, `one line: ${JSON.stringify(result.stderr)}`);
  assert.doesNotMatch(result.stderr, /\n\s+at /);
  assert.match(result.stderr, message);
}

const S = ['--settings', settingsFile];

test('make-payload: d decodes what it writes', () => {
  const text = 'Grüße from the command line\n';
  const inFile = path.join(scratch, 'text.txt');
  fs.writeFileSync(inFile, text);
  const outFile = path.join(scratch, 'payload.bin');
  const fromStdin = run(['make-payload', ...S], { input: text });
  const fromFile = run(['make-payload', ...S, '--in', inFile, '--out', outFile]);
  const inline = run(['make-payload', ...S, '--text', 'inline']);
  for (const result of [fromStdin, fromFile, inline]) assert.equal(result.status, 0, result.stderr);
  const outcomes = decodeInChild([fromStdin.stdout, fs.readFileSync(outFile), inline.stdout]);
  assert.deepEqual(outcomes.map((o) => o.value), [text, text, 'inline']);
});

test('make-package: u and e extract what it writes', async (t) => {
  const source = path.join(scratch, 'source');
  fs.mkdirSync(path.join(source, 'sub', 'deeper'), { recursive: true });
  fs.writeFileSync(path.join(source, 'sub', 'deeper', 'a.txt'), 'from a folder');
  const when = new Date(2023, 3, 5, 6, 7, 8);
  fs.utimesSync(path.join(source, 'sub', 'deeper', 'a.txt'), when, when);
  fs.writeFileSync(path.join(scratch, 'key.txt'), 'the-key\n');

  await t.test("a folder under e's key, from a file", () => {
    const file = path.join(scratch, 'e.zip');
    const made = run(['make-package', ...S, '--key-file', path.join(scratch, 'key.txt'), '--out', file, source]);
    assert.equal(made.status, 0, made.stderr);
    assert.match(made.stdout.toString(), /e\.zip: 3 entries, \d+ bytes/);
    addon.i(() => 'the-key');
    const out = path.join(scratch, 'e-out');
    assert.equal(addon.e(file, out), true);
    assert.equal(fs.readFileSync(path.join(out, 'sub', 'deeper', 'a.txt'), 'utf8'), 'from a folder');
    assert.equal(fs.statSync(path.join(out, 'sub', 'deeper', 'a.txt')).mtimeMs, when.getTime());
  });

  await t.test('a list of entries on standard input, the package on standard output', () => {
    const list = [
      { name: 'text.txt', text: 'text', mtime: '2022-02-02T10:00:00Z' },
      { name: 'bytes.bin', base64: Buffer.from([0, 1, 2, 255]).toString('base64'), method: 'store' },
      { name: 'folder/' },
    ];
    const made = run(['make-package', '--password', 'pw', '--entries', '-'], { input: JSON.stringify(list) });
    assert.equal(made.status, 0, made.stderr);
    const file = path.join(scratch, 'u.zip');
    fs.writeFileSync(file, made.stdout);
    const out = path.join(scratch, 'u-out');
    assert.equal(addon.u(file, out, 'pw'), true);
    assert.equal(fs.readFileSync(path.join(out, 'text.txt'), 'utf8'), 'text');
    assert.deepEqual([...fs.readFileSync(path.join(out, 'bytes.bin'))], [0, 1, 2, 255]);
    assert.ok(fs.statSync(path.join(out, 'folder')).isDirectory());
  });
});

test('verify-signature answers 0 for a match and 1 for a mismatch', async (t) => {
  const url = 'https://api.example.test/v1/items?id=7&lang=ü';
  const urlFile = path.join(scratch, 'url.txt');
  fs.writeFileSync(urlFile, `${url}\r\n`);
  // [description, arguments, standard input, status, output]
  const cases = [
    ['a match', ['--url', url, '--signature', addon.h(url)], '', 0, 'signature matches\n'],
    ['a match, URL from a file, signature on standard input', ['--url-file', urlFile, '--signature-file', '-'], `${addon.h(url)}\n`, 0, 'signature matches\n'],
    ['another URL', ['--url', `${url}x`, '--signature', addon.h(url)], '', 1, 'signature does not match\n'],
  ];
  for (const [description, args, input, status, output] of cases) {
    await t.test(description, () => {
      const result = run(['verify-signature', ...S, ...args], { input });
      assert.equal(result.status, status, result.stderr);
      assert.equal(result.stdout.toString(), output);
    });
  }
});

test('decode-token writes the record and answers whether the checks passed', async (t) => {
  const url = 'https://api.example.test/v1/orders';
  const token = addon.g(url, 'user-7', true, 'tok', 3, -1, 'spring');
  // [description, arguments, standard input, status, what the JSON holds]
  const cases = [
    ['from standard input, every check passing', ['--url', url, '--max-skew', '30'], `${token}\n`, 0, { urlSignatureMatches: true, withinSkew: true, ok: true }],
    ['another URL', ['--token', token, '--url', `${url}/x`], '', 1, { urlSignatureMatches: false, ok: false }],
    ['a clock far off', ['--token', token, '--now', '0', '--max-skew', '60'], '', 1, { withinSkew: false, ok: false }],
  ];
  for (const [description, args, input, status, expected] of cases) {
    await t.test(description, () => {
      const result = run(['decode-token', ...S, ...args], { input });
      assert.equal(result.status, status, result.stderr);
      const decoded = JSON.parse(result.stdout);
      assert.deepEqual(decoded.record.userid, 'user-7');
      for (const [key, value] of Object.entries(expected)) assert.equal(decoded[key], value, key);
    });
  }
});

test('bad input and bad usage: exit 2 and one line', async (t) => {
  const broken = path.join(scratch, 'broken-settings.json');
  fs.writeFileSync(broken, JSON.stringify({ ...settings, TimestampMarker: 'dev' }));
  const token = addon.g('https://x.test/', 'u', true, 't', 1, 2, 'c');
  // [description, arguments, standard input, message]
  const cases = [
    ['no command', [], '', /^addon-tools: no command given \(commands: make-payload, make-package, verify-signature, decode-token;/],
    ['an unknown command', ['sign'], '', /^addon-tools: unknown command "sign"/],
    ['an unknown option', ['make-payload', '--bogus'], '', /^addon-tools make-payload: Unknown option '--bogus'/],
    ['no settings file', ['make-payload', '--text', 'x'], '', /no settings file: give --settings FILE or set ADDON_SETTINGS_FILE/],
    ['a missing settings file', ['make-payload', '--settings', path.join(scratch, 'none.json'), '--text', 'x'], '', /settings file .*none\.json: cannot be read \(ENOENT\)/],
    ['a settings file breaking a rule', ['decode-token', '--settings', broken, '--token', token], '', /settings file .*broken-settings\.json: "TimestampMarker" must be exactly 3 upper-case ASCII letters/],
    ['an unreadable input', ['make-payload', ...S, '--in', path.join(scratch, 'none.txt')], '', /the text cannot be read from .*none\.txt \(ENOENT\)/],
    ['a signature of the wrong length', ['verify-signature', ...S, '--url', 'u', '--signature', 'abc='], '', /signature: must be 28 Base64 characters ending in "=" \(got 4 characters\)/],
    ['a token that is not Base64', ['decode-token', ...S], 'KWX not*base64', /token: the text after "KWX " is not standard Base64/],
    ['a token that is not JSON', ['decode-token', ...S, '--token', `KWX ${Buffer.from('{ not json').toString('base64')}`], '', /token: the decoded record is not JSON/],
    ['a name the module would skip', ['make-package', '--plain', '--entries', '-', '--out', path.join(scratch, 'x.zip')], '[{"name":"../x"}]', /makePackage: entry name "..\/x" leaves the target folder/],
    ['a name the module would read as a device', ['make-package', '--plain', '--entries', '-', '--out', path.join(scratch, 'x.zip')], '[{"name":"a/nul.txt"}]', /makePackage: entry name "a\/nul\.txt": "nul\.txt" is a device name on Windows/],
    ['an output folder that does not exist', ['make-package', '--plain', '--out', path.join(scratch, 'missing', 'x.zip'), scratch], '', /x\.zip could not be written \(its folder .*missing cannot be used: ENOENT\)/],
    ['no credentials', ['make-package', '--out', path.join(scratch, 'x.zip'), scratch], '', /give exactly one of --password, --password-file, --key, --key-file, --plain/],
    ["e's key without settings", ['make-package', '--key', 'k', '--out', path.join(scratch, 'x.zip'), scratch], '', /no settings file/],
  ];
  for (const [description, args, input, message] of cases) {
    await t.test(description, () => assertOneLine(run(args, { input }), 2, message));
  }
  await t.test('the settings file may come from ADDON_SETTINGS_FILE', () => {
    const result = run(['verify-signature', '--url', 'u', '--signature', addon.h('u')], { env: { ADDON_SETTINGS_FILE: settingsFile } });
    assert.equal(result.status, 0, result.stderr);
  });
});

test('--help for each command', async (t) => {
  for (const command of ['make-payload', 'make-package', 'verify-signature', 'decode-token']) {
    await t.test(command, () => {
      const result = run([command, '--help']);
      assert.equal(result.status, 0);
      assert.match(result.stdout.toString(), new RegExp(`^addon-tools ${command} `));
      assert.match(result.stdout.toString(), /--settings FILE/);
    });
  }
});
