'use strict';

// addon-tools: each command once end to end through the module, and the exit
// codes and one-line messages of failed checks, bad input and bad usage.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { addon, addonPath, settings, settingsFile, root } = require('./support/module');
const { decodeInChild } = require('./support/payloads');

const cli = path.join(root, 'tools', 'cli.js');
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

// A failure is one line on standard error, with no stack trace, in one form:
// "addon-tools <command>: <what is wrong>", the command left out only when
// there is none, and no library function's name in front of the words.
function assertOneLine(result, status, message) {
  assert.equal(result.status, status, result.stderr);
  assert.match(result.stderr, /^[^\n]+\n$/, `one line: ${JSON.stringify(result.stderr)}`);
  assert.match(
    result.stderr,
    /^addon-tools( [a-z]+(-[a-z]+)*)?: (?![a-z]+[A-Z]\w*: )[^\s]/,
    'one form',
  );
  assert.doesNotMatch(result.stderr, /^Option '/);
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
    const made = run([
      'make-package',
      ...S,
      '--key-file',
      path.join(scratch, 'key.txt'),
      '--out',
      file,
      source,
    ]);
    assert.equal(made.status, 0, made.stderr);
    assert.match(made.stdout.toString(), /e\.zip: 3 entries, \d+ bytes/);
    addon.i(() => 'the-key');
    const out = path.join(scratch, 'e-out');
    assert.equal(addon.e(file, out), true);
    assert.equal(
      fs.readFileSync(path.join(out, 'sub', 'deeper', 'a.txt'), 'utf8'),
      'from a folder',
    );
    assert.equal(fs.statSync(path.join(out, 'sub', 'deeper', 'a.txt')).mtimeMs, when.getTime());
  });

  await t.test('a list of entries on standard input, the package on standard output', () => {
    const list = [
      { name: 'text.txt', text: 'text', mtime: '2022-02-02T10:00:00Z' },
      {
        name: 'bytes.bin',
        base64: Buffer.from([0, 1, 2, 255]).toString('base64'),
        method: 'store',
      },
      { name: 'folder/' },
    ];
    const made = run(['make-package', '--password', 'pw', '--entries', '-'], {
      input: JSON.stringify(list),
    });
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

test('each check, bad input and bad usage gives its exit code and its one line', async (t) => {
  const url = 'https://api.example.test/v1/items?id=7&lang=ü';
  const urlFile = path.join(scratch, 'url.txt');
  fs.writeFileSync(urlFile, `${url}\r\n`);
  const token = addon.g(url, 'user-7', true, 'tok', 3, -1, 'spring');
  const other = (key, value) => {
    const file = path.join(scratch, `other-${key}.json`);
    fs.writeFileSync(file, JSON.stringify({ ...settings, [key]: value }));
    return ['--settings', file];
  };
  const broken = path.join(scratch, 'broken-settings.json');
  fs.writeFileSync(broken, JSON.stringify({ ...settings, TimestampMarker: 'dev' }));
  const entries = (list) => [
    'make-package',
    '--plain',
    '--entries',
    '-',
    '--out',
    path.join(scratch, 'x.zip'),
    { input: JSON.stringify(list) },
  ];
  const json = (expected) => (stdout) => {
    const decoded = JSON.parse(stdout);
    assert.equal(decoded.record.userid, 'user-7');
    for (const [key, value] of Object.entries(expected)) assert.deepEqual(decoded[key], value, key);
  };
  // [description, arguments (a last object gives standard input), status,
  //  standard output (text, or a check of it), standard error (a pattern; none: empty)]
  const cases = [
    // verify-signature
    [
      'a matching signature',
      ['verify-signature', ...S, '--url', url, '--signature', addon.h(url)],
      0,
      'signature matches\n',
    ],
    [
      'a match, the URL from a file, the signature on standard input',
      [
        'verify-signature',
        ...S,
        '--url-file',
        urlFile,
        '--signature-file',
        '-',
        { input: `${addon.h(url)}\n` },
      ],
      0,
      'signature matches\n',
    ],
    [
      'a signature of another URL',
      ['verify-signature', ...S, '--url', `${url}x`, '--signature', addon.h(url)],
      1,
      'signature does not match\n',
    ],
    [
      'a signature under another signing key',
      [
        'verify-signature',
        ...other('UrlSigningKey', 'o'.repeat(14)),
        '--url',
        url,
        '--signature',
        addon.h(url),
      ],
      1,
      'signature does not match\n',
    ],
    [
      'a signature of the wrong length',
      ['verify-signature', ...S, '--url', 'u', '--signature', 'abc='],
      2,
      '',
      /signature: must be 28 Base64 characters ending in "=" \(got 4 characters\)/,
    ],
    // decode-token (the token was made before the cases above ran, seconds each
    // on a loaded machine under Wine: the skew allowed covers their time)
    [
      'every check passing, the token on standard input',
      ['decode-token', ...S, '--url', url, '--max-skew', '3600', { input: `${token}\n` }],
      0,
      json({ urlSignatureMatches: true, withinSkew: true, ok: true }),
    ],
    [
      'no check asked for: decoded, nothing verified',
      ['decode-token', ...S, '--token', token],
      0,
      json({ ok: undefined, urlSignatureMatches: undefined, withinSkew: undefined }),
      /decoded only, nothing was verified/,
    ],
    [
      'another URL',
      ['decode-token', ...S, '--token', token, '--url', `${url}/x`],
      1,
      json({ urlSignatureMatches: false, ok: false }),
      /verification failed: urlsign is not the signature of the URL/,
    ],
    [
      'a clock far off',
      ['decode-token', ...S, '--token', token, '--now', '0', '--max-skew', '60'],
      1,
      json({ withinSkew: false, ok: false }),
      /verification failed: the skew is \d+ s, more than --max-skew 60 s/,
    ],
    [
      'a token of another timestamp marker',
      ['decode-token', ...other('TimestampMarker', 'QQQ'), '--token', token],
      1,
      '',
      /verification failed: not a token of these settings: token: member "t" does not start with the timestamp marker "QQQ"/,
    ],
    [
      'a token of another scheme label',
      ['decode-token', ...other('CredentialPrefix', 'QQQ'), '--token', token],
      1,
      '',
      /verification failed: not a token of these settings: token: does not start with the scheme label "QQQ "/,
    ],
    [
      'a token under another signing key',
      ['decode-token', ...other('UrlSigningKey', 'o'.repeat(14)), '--token', token, '--url', url],
      1,
      json({ urlSignatureMatches: false }),
      /urlsign is not the signature/,
    ],
    [
      'a token that is not Base64',
      ['decode-token', ...S, { input: 'KWX not*base64' }],
      2,
      '',
      /token: the text after "KWX " is not standard Base64/,
    ],
    [
      'a token that is not JSON',
      ['decode-token', ...S, '--token', `KWX ${Buffer.from('{ not json').toString('base64')}`],
      2,
      '',
      /token: the decoded record is not JSON/,
    ],
    [
      'a negative --max-skew',
      ['decode-token', ...S, '--token', token, '--max-skew', '-5'],
      2,
      '',
      /--max-skew must not be negative \(got -5\)/,
    ],
    [
      'a --max-skew that is no number',
      ['decode-token', ...S, '--token', token, '--max-skew', 'soon'],
      2,
      '',
      /--max-skew must be a number of seconds \(got "soon"\)/,
    ],
    [
      'a negative --now',
      ['decode-token', ...S, '--token', token, '--now=-1'],
      2,
      '',
      /--now must not be negative/,
    ],
    // make-package's list of entries
    [
      'an unknown key in an entry',
      entries([{ name: 'a.txt', data: 'x' }]),
      2,
      '',
      /entry 0 of the list: unknown key "data" \(allowed: name, text, base64, file, directory, mtime, method\)/,
    ],
    [
      'a key of the wrong type',
      entries([{ name: 'a.txt', text: 7 }]),
      2,
      '',
      /entry 0 of the list: "text" must be a string \(got 7\)/,
    ],
    [
      'an unknown method',
      entries([{ name: 'a.txt', method: 'lzma' }]),
      2,
      '',
      /"method" must be "store" or "deflate"/,
    ],
    [
      'a time that is no date',
      entries([{ name: 'a.txt', mtime: 'yesterday' }]),
      2,
      '',
      /"mtime" must be an ISO date text or milliseconds/,
    ],
    [
      'a name the module would skip',
      entries([{ name: '../x' }]),
      2,
      '',
      /^addon-tools make-package: entry name "..\/x" leaves the target folder/,
    ],
    [
      'a name the module would read as a device',
      entries([{ name: 'a/nul.txt' }]),
      2,
      '',
      /^addon-tools make-package: entry name "a\/nul\.txt": "nul\.txt" is a device name on Windows/,
    ],
    [
      'no credentials',
      ['make-package', '--out', path.join(scratch, 'x.zip'), scratch],
      2,
      '',
      /give exactly one of --password, --password-file, --key, --key-file, --plain/,
    ],
    [
      'a package into a folder that does not exist',
      ['make-package', '--plain', '--out', path.join(scratch, 'no', 'p.zip'), scratch],
      2,
      '',
      /cannot write .*p\.zip \(its folder does not exist\)/,
    ],
    [
      "e's key without settings",
      ['make-package', '--key', 'k', '--out', path.join(scratch, 'x.zip'), scratch],
      2,
      '',
      /no settings file/,
    ],
    // usage, settings and files
    [
      'no command',
      [],
      2,
      '',
      /^addon-tools: no command given \(commands: make-payload, make-package, verify-signature, decode-token, settings-new, signing-key-new, sign-package, verify-package, settings-fingerprint;/,
    ],
    ['an unknown command', ['sign'], 2, '', /^addon-tools: unknown command "sign"/],
    [
      'an unknown option, with the allowed ones',
      ['make-payload', '--bogus'],
      2,
      '',
      /^addon-tools make-payload: unknown option --bogus \(options of make-payload: --help, --settings, --in, --text, --out\)/,
    ],
    [
      'an option without its value',
      ['make-payload', '--text', 'x', '--settings'],
      2,
      '',
      /^addon-tools make-payload: --settings needs a value \(see addon-tools make-payload --help\)$/m,
    ],
    [
      'a file that is not there for settings-fingerprint',
      ['settings-fingerprint', path.join(scratch, 'none')],
      2,
      '',
      /^addon-tools settings-fingerprint: .*none cannot be read \(ENOENT\)$/m,
    ],
    [
      'an option given twice',
      ['make-payload', ...S, '--text', 'a', '--text', 'b'],
      2,
      '',
      /--text is given twice/,
    ],
    ['a stray argument', ['verify-signature', 'extra'], 2, '', /Unexpected argument 'extra'/],
    [
      'no settings file',
      ['make-payload', '--text', 'x'],
      2,
      '',
      /no settings file: give --settings FILE or set ADDON_SETTINGS_FILE/,
    ],
    [
      'a missing settings file',
      ['make-payload', '--settings', path.join(scratch, 'none.json'), '--text', 'x'],
      2,
      '',
      /settings file .*none\.json: cannot be read \(ENOENT\)/,
    ],
    [
      'a settings file breaking a rule',
      ['decode-token', '--settings', broken, '--token', token],
      2,
      '',
      /settings file .*broken-settings\.json: "TimestampMarker" must be exactly 3 upper-case ASCII letters/,
    ],
    [
      'an unreadable input',
      ['make-payload', ...S, '--in', path.join(scratch, 'none.txt')],
      2,
      '',
      /the text cannot be read from .*none\.txt \(ENOENT\)/,
    ],
    [
      'an output that cannot be written',
      ['make-payload', ...S, '--text', 'x', '--out', path.join(scratch, 'no', 'such', 'p.bin')],
      2,
      '',
      /cannot write .*p\.bin \(ENOENT\)/,
    ],
    [
      'an output folder that does not exist',
      ['make-package', '--plain', '--out', path.join(scratch, 'missing', 'x.zip'), scratch],
      2,
      '',
      /cannot write .*x\.zip \(its folder does not exist\)/,
    ],
  ];
  for (const [description, args, status, stdout, stderr] of cases) {
    await t.test(description, () => {
      const last = args.at(-1);
      const input = typeof last === 'object' && last !== null ? last.input : '';
      const result = run(typeof last === 'object' && last !== null ? args.slice(0, -1) : args, {
        input,
      });
      assert.equal(result.status, status, result.stderr);
      if (typeof stdout === 'function') stdout(result.stdout.toString());
      else assert.equal(result.stdout.toString(), stdout);
      if (stderr) assertOneLine(result, status, stderr);
      else assert.equal(result.stderr, '');
    });
  }
  await t.test('the settings file may come from ADDON_SETTINGS_FILE', () => {
    const result = run(['verify-signature', '--url', 'u', '--signature', addon.h('u')], {
      env: { ADDON_SETTINGS_FILE: settingsFile },
    });
    assert.equal(result.status, 0, result.stderr);
  });
});

// Run under script(1), whose standard output is a terminal.
test(
  'binary output to a terminal is refused unless --out - asks for it',
  {
    skip:
      (process.platform === 'win32' || spawnSync('script', ['--version']).status !== 0) &&
      'no script(1) here',
  },
  async (t) => {
    const quote = (args) => args.map((arg) => `'${arg.replace(/'/g, "'\\''")}'`).join(' ');
    const inTerminal = (args) =>
      spawnSync('script', ['-qec', quote([process.execPath, cli, ...args]), '/dev/null'], {
        encoding: 'latin1',
        env: { ...process.env, ADDON_SETTINGS_FILE: '' },
      });
    const cases = [
      // [description, arguments, exit status, what the terminal shows]
      [
        'make-payload',
        ['make-payload', ...S, '--text', 'x'],
        2,
        /^addon-tools make-payload: standard output is a terminal: give --out FILE/,
      ],
      [
        'make-package',
        ['make-package', '--plain', scratch],
        2,
        /^addon-tools make-package: standard output is a terminal: give --out FILE/,
      ],
      [
        'make-payload --out -',
        ['make-payload', ...S, '--text', 'x', '--out', '-'],
        0,
        /^(?!addon-tools)/,
      ],
    ];
    for (const [description, args, status, shown] of cases) {
      await t.test(description, () => {
        const result = inTerminal(args);
        assert.equal(result.status, status, result.stdout);
        assert.match(result.stdout, shown);
      });
    }
  },
);

test('settings-new writes fresh settings that keep every rule, never over a file', async (t) => {
  const { readSettingsFile } = require('../../settings/rules');
  const files = [path.join(scratch, 'new-1.json'), path.join(scratch, 'new-2.json')];
  const made = files.map((file) => run(['settings-new', file]));
  const written = files.map((file) => readSettingsFile(file));
  await t.test(
    'the values: random, within the rules, no space, quote or backslash in a secret',
    () => {
      for (const [n, result] of made.entries()) {
        assert.equal(result.status, 0, result.stderr);
        const s = written[n];
        assert.equal(s.CredentialPrefix, 'KWX');
        for (const key of ['UrlSigningKey', 'PackagePasswordPart1', 'PackagePasswordPart2']) {
          assert.match(s[key], /^[\x21-\x7e]+$/, key);
          assert.doesNotMatch(s[key], /["'\\]/, key);
        }
      }
      for (const key of [
        'UrlSigningKey',
        'PayloadScrambleTable',
        'PackagePasswordPart2',
        'TimestampOffset',
      ]) {
        assert.notEqual(written[0][key], written[1][key], `${key} is drawn afresh`);
      }
    },
  );
  await t.test(
    'it prints the fingerprint that settings-fingerprint reads back, and no value',
    () => {
      const line = made[0].stdout.toString();
      assert.match(line, /^addon-settings-fingerprint:[0-9a-f]{32}\n$/);
      assert.equal(run(['settings-fingerprint', files[0]]).stdout.toString(), line);
      for (const value of Object.values(written[0]))
        assert.ok(!line.includes(String(value)) || value === 'KWX');
    },
  );
  await t.test(
    'the file is readable by its owner alone',
    { skip: process.platform === 'win32' && 'no POSIX modes' },
    () => {
      assert.equal(fs.statSync(files[0]).mode & 0o777, 0o600);
    },
  );
  await t.test('an existing file is refused and left as it is', () => {
    const before = fs.readFileSync(files[0]);
    assertOneLine(
      run(['settings-new', files[0]]),
      2,
      /^addon-tools settings-new: .*new-1\.json exists already/,
    );
    assert.deepEqual(fs.readFileSync(files[0]), before);
  });
});

test('settings-fingerprint reads settings files and binaries', async (t) => {
  const development = path.join(root, 'settings', 'default.json');
  const expected = run(['settings-fingerprint', settingsFile]).stdout.toString();
  const noFingerprint = path.join(scratch, 'plain.bin');
  fs.writeFileSync(noFingerprint, Buffer.from([0x7f, 0x45, 0x4c, 0x46, 0, 1, 2, 3]));
  const broken = path.join(scratch, 'broken-table.json');
  fs.writeFileSync(
    broken,
    JSON.stringify({
      ...settings,
      PayloadScrambleTable: `x${settings.PayloadScrambleTable.slice(1)}`,
    }),
  );
  const twice = path.join(scratch, 'twice.json');
  fs.writeFileSync(
    twice,
    `{"UrlSigningKey": ` +
      `"${settings.UrlSigningKey.replace(/["\\]/g, '\\$&')}", ${JSON.stringify(settings).slice(1)}`,
  );
  // [description, file, status, standard output or error]
  const cases = [
    [
      'the development settings',
      development,
      0,
      /^addon-settings-fingerprint:[0-9a-f]{32} development\n$/,
    ],
    [
      "the built module carries its settings' fingerprint",
      addonPath,
      0,
      new RegExp(`^${expected}$`),
    ],
    ['a binary without one', noFingerprint, 1, /plain\.bin: no settings fingerprint\n$/],
    [
      'a settings file with a non-hex table character',
      broken,
      2,
      /broken-table\.json: "PayloadScrambleTable" .* not a hexadecimal digit at position 1\)\n$/,
    ],
    [
      'a settings file with a key given twice',
      twice,
      2,
      /twice\.json: key "UrlSigningKey" is given twice \(again at line 1\)\n$/,
    ],
    [
      'a file that is not there',
      path.join(scratch, 'none.bin'),
      2,
      /none\.bin cannot be read \(ENOENT\)/,
    ],
  ];
  for (const [description, file, status, output] of cases) {
    await t.test(description, () => {
      const result = run(['settings-fingerprint', file]);
      if (status === 2) {
        assertOneLine(result, 2, output);
        for (const key of ['UrlSigningKey', 'PackagePasswordPart2'])
          assert.ok(!result.stderr.includes(settings[key]), `${key} shown`);
      } else {
        assert.equal(result.status, status, result.stderr);
        assert.match(result.stdout.toString(), output);
      }
    });
  }
});

test('--help for each command, with the exit codes', async (t) => {
  for (const command of [
    'make-payload',
    'make-package',
    'verify-signature',
    'decode-token',
    'settings-new',
    'settings-fingerprint',
  ]) {
    await t.test(command, () => {
      const result = run([command, '--help']);
      assert.equal(result.status, 0);
      assert.match(result.stdout.toString(), new RegExp(`^addon-tools ${command} `));
      // What ADDON_SETTINGS_FILE may stand for is optional in the usage line.
      const usage = result.stdout.toString().split('\n\n')[0];
      if (!command.startsWith('settings-')) assert.match(usage, /\[--settings FILE\]/);
      assert.doesNotMatch(usage, /(^|[^[])--settings FILE/);
      assert.match(result.stdout.toString(), /Exit codes:\n {2}0 .*\n {2}1 .*\n(.*\n)* {2}2 /);
    });
  }
  for (const flag of ['--version', '-V']) {
    await t.test(flag, () => {
      const result = run([flag]);
      assert.deepEqual(
        [result.status, result.stdout.toString(), result.stderr],
        [0, `${require('../../package.json').version}\n`, ''],
      );
    });
  }
  await t.test('the overview', () => {
    const result = run(['--help']);
    assert.equal(result.status, 0);
    assert.match(result.stdout.toString(), /Exit codes:\n {2}0 {2}done/);
  });
});

test('signing-key-new, sign-package, verify-package', async (t) => {
  const { signingKey, keyedModule } = require('./support/signing');
  const { makeZip } = require('./support/zip-fixture');
  const keyFile = path.join(scratch, 'signing.pem');
  const made = run(['signing-key-new', keyFile]);
  assert.equal(made.status, 0, made.stderr);
  const publicKey = made.stdout.toString().trim();
  assert.match(publicKey, /^[0-9a-f]{64}$/);
  if (process.platform !== 'win32') assert.equal(fs.statSync(keyFile).mode & 0o777, 0o600);
  assertOneLine(run(['signing-key-new', keyFile]), 2, /signing-key-new: .* exists already/);

  const settingsWith = (keys) => {
    const file = path.join(scratch, `settings-${keys.length}-${keys[0].slice(0, 6)}.json`);
    fs.writeFileSync(file, JSON.stringify({ ...settings, PackageVerifyKeys: keys }));
    return file;
  };
  const pkg = path.join(scratch, 'to-sign.zip');
  fs.writeFileSync(pkg, makeZip([{ name: 'signed.txt', data: 'signed on the command line' }]));
  const signedFile = path.join(scratch, 'signed.zip');

  await t.test('a package signed with a new key verifies with the settings that carry it', () => {
    const signed = run(['sign-package', '--key', keyFile, pkg, '--out', signedFile]);
    assert.equal(signed.status, 0, signed.stderr);
    const otherKey = Buffer.from(
      require('node:crypto').createPublicKey(signingKey(5)).export({ format: 'jwk' }).x,
      'base64url',
    ).toString('hex');
    const verified = run([
      'verify-package',
      '--settings',
      settingsWith([otherKey, publicKey]),
      signedFile,
    ]);
    assert.equal(verified.status, 0, verified.stderr);
    assert.equal(verified.stdout.toString(), 'package signature verifies (key 2)\n');
    const other = run(['verify-package', '--settings', settingsWith([otherKey]), signedFile]);
    assert.equal(other.status, 1);
    assert.equal(other.stdout.toString(), 'package signature does not verify\n');
    const unsigned = run(['verify-package', '--settings', settingsWith([publicKey]), pkg]);
    assert.equal(unsigned.status, 1);
    assert.equal(unsigned.stdout.toString(), 'package is not signed\n');
  });
  await t.test('the module built with the key extracts what sign-package signed in place', () => {
    const testKey = path.join(scratch, 'test-key-4.pem');
    fs.writeFileSync(testKey, signingKey(4).export({ type: 'pkcs8', format: 'pem' }));
    const inPlace = path.join(scratch, 'in-place.zip');
    fs.copyFileSync(pkg, inPlace);
    assert.equal(run(['sign-package', '--key', testKey, inPlace]).status, 0);
    const target = path.join(scratch, 'signed-target');
    keyedModule('keyed').addon.u(inPlace, target, '');
    assert.equal(
      fs.readFileSync(path.join(target, 'signed.txt'), 'utf8'),
      'signed on the command line',
    );
  });
  await t.test('bad usage and bad input: exit 2', () => {
    const cases = [
      [
        ['verify-package', '--settings', settingsFile, pkg],
        /the settings file has no PackageVerifyKeys/,
      ],
      [['verify-package', '--settings', settingsWith([publicKey])], /give the one PKG to check/],
      [['sign-package', pkg], /give --key FILE/],
      [['sign-package', '--key', pkg, pkg], /the private key cannot be read/],
      [
        ['sign-package', '--key', keyFile, path.join(scratch, 'none.zip')],
        /the package cannot be read/,
      ],
      [['sign-package', '--key', keyFile, keyFile], /has no end-of-central-directory record/],
    ];
    for (const [args, message] of cases) assertOneLine(run(args), 2, message);
  });
});
