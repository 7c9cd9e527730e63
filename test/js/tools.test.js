'use strict';

// The tools against the module itself: what the tools make, d, u and e read;
// what h and g sign, the tools verify. Run under Wine too, against the
// Windows build.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { addon, addonPath, settings, settingsFile, root } = require('./support/module');
const { decodeInChild } = require('./support/payloads');
const { dosDateTime, centralRecordOffset } = require('./support/zip-fixture');
const tools = require('../../tools');

const onWindows = process.platform === 'win32';
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-tools-'));
test.after(() => fs.rmSync(scratch, { recursive: true, force: true }));

let folders = 0;
function freshFolder() {
  const folder = path.join(scratch, `case-${++folders}`);
  fs.mkdirSync(folder);
  return folder;
}

// Every file and folder under `folder`: folders end in "/", files map to their text.
function tree(folder) {
  const out = {};
  for (const name of fs.readdirSync(folder, { recursive: true }).sort()) {
    const full = path.join(folder, name);
    const key = name.split(path.sep).join('/');
    if (fs.statSync(full).isDirectory()) out[`${key}/`] = null;
    else out[key] = fs.readFileSync(full, 'utf8');
  }
  return out;
}

function rejectsWith(error, code, message) {
  assert.equal(error.code, code);
  assert.match(error.message, message);
  return true;
}

// Text that barely compresses, so its payload is large as well.
function noisyText(length) {
  let state = 99;
  const chars = [];
  for (let i = 0; i < length; i++) {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    chars.push(String.fromCharCode(33 + (state >>> 16) % 94));
  }
  return chars.join('');
}

test('d decodes what makePayload makes', async (t) => {
  const cases = [
    ['empty text', ''],
    ['ASCII', 'hello from the server'],
    ['non-ASCII', 'Grüße, 日本語, 😀'],
    ['a zero byte inside, from a Buffer', Buffer.from('before\0after')],
    ['a large payload (about 1 MiB, many inflate passes)', noisyText(1 << 20)],
  ];
  // From the path of the settings file and from its values alike.
  const payloads = cases.map(([, text], n) =>
    tools.makePayload(text, n % 2 ? settings : settingsFile),
  );
  assert.ok(payloads[4].length > 700_000, 'the large text makes a large payload');
  const outcomes = decodeInChild(payloads);
  for (const [n, [description, text]] of cases.entries()) {
    await t.test(description, () => {
      assert.equal(outcomes[n].error, undefined);
      assert.equal(outcomes[n].value, Buffer.from(text).toString('utf8'));
    });
  }
});

test('verifyUrlSignature accepts what h signs and nothing else', async (t) => {
  const urls = ['', 'https://api.example.test/v1/items?id=7&lang=en', 'https://example.test/ü/日本?q=ß', `https://example.test/?q=${'x'.repeat(5000)}`];
  for (const url of urls) {
    await t.test(`h(${JSON.stringify(url.slice(0, 40))}) verifies`, () => {
      const signature = addon.h(url);
      assert.equal(tools.verifyUrlSignature(url, signature, settings), true);
      assert.equal(
        tools.verifyUrlSignature(Buffer.from(url), signature, settingsFile),
        true,
        'the same bytes as a Buffer',
      );
      assert.equal(tools.signUrl(url, settings), signature);
    });
  }

  const url = urls[1];
  const signature = addon.h(url);
  const flip = (text, at) =>
    text.slice(0, at) + (text[at] === 'A' ? 'B' : 'A') + text.slice(at + 1);
  // [description, url, signature]
  const mismatches = [
    ['one character of the signature changed', url, flip(signature, 5)],
    ['the signature of another URL', url, addon.h(`${url}&x=1`)],
    ['the URL changed by one byte', `${url} `, signature],
    [
      'a signature under another key',
      url,
      tools.signUrl(url, { ...settings, UrlSigningKey: 'another-key-14' }),
    ],
  ];
  for (const [description, u, s] of mismatches) {
    await t.test(`${description}: false`, () =>
      assert.equal(tools.verifyUrlSignature(u, s, settings), false),
    );
  }

  // [description, signature, message]
  const malformed = [
    [
      'too short',
      'abc',
      /^signature: must be 28 Base64 characters ending in "=" \(got 3 characters\)$/,
    ],
    ['too long', `${signature}A`, /got 29 characters/],
    [
      '28 characters without the final "="',
      `${signature.slice(0, 27)}A`,
      /got 28 characters outside that form/,
    ],
    ['a character outside Base64', `*${signature.slice(1)}`, /outside that form/],
    ['not a string', 42, /^signature: must be a string \(got number\)$/],
  ];
  for (const [description, bad, message] of malformed) {
    await t.test(`${description}: thrown`, () => {
      assert.throws(
        () => tools.verifyUrlSignature(url, bad, settings),
        (e) => rejectsWith(e, 'ERR_ADDON_TOOLS_SIGNATURE', message),
      );
    });
  }
});

// A token of the shape g makes, from a record of the test's own.
function tokenOf(record) {
  const text = typeof record === 'string' ? record : JSON.stringify(record);
  return `${settings.CredentialPrefix} ${Buffer.from(text).toString('base64')}`;
}
const timeText = (digits) => settings.TimestampMarker + Buffer.from(digits).toString('base64');

test('decodeToken reads what g builds', async (t) => {
  const url = 'https://api.example.test/v1/orders?id=42';
  // [description, arguments of g after the URL]
  const cases = [
    ['ASCII members', ['user-1', true, 'session-token', 3, -1, 'spring']],
    [
      'escapes and text beyond ASCII',
      ['ü-用户', false, 'a "quoted"\ntoken\\', -2147483648, 2147483647, 'кампания 😀'],
    ],
    ['empty strings', ['', false, '', 0, 0, '']],
  ];
  for (const [description, [userid, member, token, fl, lc, campaign]] of cases) {
    await t.test(description, () => {
      // The module stamps the C library's clock, which is the coarse one on Linux: it can
      // lag Date.now() by a tick, so the call's second may be one before the first reading.
      const before = Math.floor(Date.now() / 1000) - 1;
      const decoded = tools.decodeToken(
        addon.g(url, userid, member, token, fl, lc, campaign),
        settings,
        { url, maxSkewSeconds: 5 },
      );
      const after = Math.floor(Date.now() / 1000);
      assert.deepEqual(decoded.record, {
        campaign,
        fl,
        lc,
        t: decoded.record.t,
        token,
        urlsign: addon.h(url),
        userid,
        v_lumo: member,
      });
      assert.ok(
        decoded.time >= before && decoded.time <= after,
        `${decoded.time} is the time of the call`,
      );
      assert.equal(decoded.date.getTime(), decoded.time * 1000);
      assert.ok(Math.abs(decoded.skewSeconds) <= 1);
      assert.deepEqual(
        {
          scheme: decoded.scheme,
          clockFailed: decoded.clockFailed,
          urlSignatureMatches: decoded.urlSignatureMatches,
          withinSkew: decoded.withinSkew,
          ok: decoded.ok,
        },
        {
          scheme: settings.CredentialPrefix,
          clockFailed: false,
          urlSignatureMatches: true,
          withinSkew: true,
          ok: true,
        },
      );
    });
  }

  const token = addon.g(url, 'user', true, 'tok', 1, 2, 'c');
  const { time } = tools.decodeToken(token, settings);
  // [description, options, what the checks answer]
  const checks = [
    [
      'no checks asked for',
      {},
      { urlSignatureMatches: undefined, withinSkew: undefined, ok: true },
    ],
    [
      'another URL',
      { url: `${url}&id=43` },
      { urlSignatureMatches: false, withinSkew: undefined, ok: false },
    ],
    [
      'a client clock 61 s ahead, 60 s allowed',
      { now: time - 61, maxSkewSeconds: 60 },
      { urlSignatureMatches: undefined, withinSkew: false, ok: false },
    ],
    [
      'a client clock 60 s behind, 60 s allowed',
      { now: new Date((time + 60) * 1000), maxSkewSeconds: 60 },
      { urlSignatureMatches: undefined, withinSkew: true, ok: true },
    ],
  ];
  for (const [description, options, expected] of checks) {
    await t.test(description, () => {
      const d = tools.decodeToken(token, settings, options);
      assert.deepEqual(
        { urlSignatureMatches: d.urlSignatureMatches, withinSkew: d.withinSkew, ok: d.ok },
        expected,
      );
    });
  }

  await t.test("a client whose clock failed (its time counts as -1) is reported as such", () => {
    const record = {
      ...tools.decodeToken(token, settings).record,
      t: timeText(String(settings.TimestampOffset - 1)),
    };
    const d = tools.decodeToken(tokenOf(record), settings, { maxSkewSeconds: 1e9 });
    assert.deepEqual(
      {
        clockFailed: d.clockFailed,
        time: d.time,
        date: d.date,
        skewSeconds: d.skewSeconds,
        withinSkew: d.withinSkew,
        ok: d.ok,
      },
      {
        clockFailed: true,
        time: null,
        date: null,
        skewSeconds: null,
        withinSkew: false,
        ok: false,
      },
    );
  });
});

test('a malformed token is refused with the part that is wrong', async (t) => {
  const good = tools.decodeToken(addon.g('https://x.test/', 'u', true, 't', 1, 2, 'c'), settings).record;
  const { fl, ...withoutFl } = good;
  // [description, token, message]
  const cases = [
    ['not a string', 42, /^token: must be a string \(got number\)$/],
    [
      'another scheme label',
      `ABC ${tokenOf(good).slice(4)}`,
      /^token: does not start with the scheme label "KWX "/,
    ],
    [
      'no Base64 after the label',
      `${settings.CredentialPrefix} `,
      /the text after "KWX " is not standard Base64/,
    ],
    [
      'a character outside Base64',
      `${tokenOf(good)}*`,
      /the text after "KWX " is not standard Base64/,
    ],
    [
      'Base64 of something that is not JSON',
      tokenOf('{"campaign": '),
      /^token: the decoded record is not JSON/,
    ],
    [
      'Base64 of bytes that are not UTF-8',
      `${settings.CredentialPrefix} ${Buffer.from([0x7b, 0xff, 0x7d]).toString('base64')}`,
      /not UTF-8 text/,
    ],
    ['a JSON array', tokenOf([good]), /^token: the record is an array, not a JSON object$/],
    ['a member missing', tokenOf(withoutFl), /^token: the record has no member "fl"$/],
    [
      'a member too many',
      tokenOf({ ...good, admin: true }),
      /^token: the record has an unknown member "admin"$/,
    ],
    [
      'a member of the wrong type',
      tokenOf({ ...good, fl: '1' }),
      /^token: member "fl" must be a 32-bit integer \(got "1"\)$/,
    ],
    [
      'an integer past 32 bits',
      tokenOf({ ...good, lc: 2 ** 31 }),
      /member "lc" must be a 32-bit integer/,
    ],
    [
      'a flag that is no boolean',
      tokenOf({ ...good, v_lumo: 1 }),
      /member "v_lumo" must be a boolean/,
    ],
    [
      'a time without the marker',
      tokenOf({ ...good, t: 'XYZ' + good.t.slice(3) }),
      /member "t" does not start with the timestamp marker/,
    ],
    [
      'a time whose rest is not Base64',
      tokenOf({ ...good, t: `${settings.TimestampMarker}!!` }),
      /member "t" does not hold standard Base64 after its marker/,
    ],
    [
      'a time that is not decimal digits',
      tokenOf({ ...good, t: timeText('12a') }),
      /member "t" does not decode to the decimal digits of a time \(got "12a"\)$/,
    ],
    [
      'a urlsign that is no signature',
      tokenOf({ ...good, urlsign: 'abc' }),
      /member "urlsign" is not a signature/,
    ],
  ];
  for (const [description, token, message] of cases) {
    await t.test(description, () => {
      assert.throws(
        () => tools.decodeToken(token, settings),
        (e) => rejectsWith(e, 'ERR_ADDON_TOOLS_TOKEN', message),
      );
    });
  }
});

test('u and e extract what makePackage makes', async (t) => {
  const key = 'provided-κλειδί';
  const entries = [
    { name: 'top.txt', data: 'top level' },
    { name: 'a/b/c.txt', data: 'nested', method: 'store' },
    { name: 'a/empty.txt', data: '' },
    { name: 'folder/' },
    { name: 'data.bin', data: Buffer.from(noisyText(200_000)) },
  ];
  const expected = {
    'a/': null,
    'a/b/': null,
    'a/b/c.txt': 'nested',
    'a/empty.txt': '',
    'data.bin': noisyText(200_000),
    'folder/': null,
    'top.txt': 'top level',
  };
  const composed = settings.PackagePasswordPart1 + settings.PackagePasswordPart2 + key;
  // [description, credentials, package options, how it is extracted]
  const cases = [
    ['plain, deflated', null, {}, (file, out) => addon.u(file, out, '')],
    [
      'a password, all stored',
      { password: 'pässwörd-日本' },
      { method: 'store' },
      (file, out) => addon.u(file, out, 'pässwörd-日本'),
    ],
    [
      "e's key: PackagePasswordPart1 + PackagePasswordPart2 + the provider's string",
      { key },
      {},
      (file, out) => {
        addon.i(() => key);
        return addon.e(file, out);
      },
    ],
    ["u with e's composed password", { key }, {}, (file, out) => addon.u(file, out, composed)],
  ];
  for (const [description, credentials, options, extract] of cases) {
    await t.test(description, async () => {
      const folder = freshFolder();
      const file = path.join(folder, 'package.zip');
      const made = await tools.makePackage(entries, file, credentials, settingsFile, options);
      assert.deepEqual(made, { file, entries: entries.length, bytes: fs.statSync(file).size });
      const out = path.join(folder, 'out');
      assert.equal(extract(file, out), true);
      assert.deepEqual(tree(out), expected);
    });
  }

  await t.test('a wrong key or password fails as the module reports it', async () => {
    const folder = freshFolder();
    const file = path.join(folder, 'package.zip');
    await tools.makePackage(
      [{ name: 's.txt', data: 'stored', method: 'store' }],
      file,
      { key },
      settings,
    );
    addon.i(() => 'another key');
    assert.throws(() => addon.e(file, path.join(folder, 'e')), {
      name: 'TypeError',
      message: "Error -105 openinginternal file 's.txt' in zip",
    });
    assert.throws(() => addon.u(file, path.join(folder, 'u'), key), {
      name: 'TypeError',
      message: "Error -105 openinginternal file 's.txt' in zip",
    });
  });
});

test('a folder of nested folders keeps its layout and file times', async () => {
  const folder = freshFolder();
  const source = path.join(folder, 'source');
  // DOS times have two-second steps: even seconds survive exactly.
  const files = [
    ['readme.txt', 'read me', new Date(2020, 0, 15, 10, 20, 30)],
    ['docs/guide/intro.txt', 'intro', new Date(2020, 6, 15, 23, 59, 58)],
    ['docs/guide/empty.txt', '', new Date(2019, 11, 31, 0, 0, 0)],
    ['assets/img/logo.bin', noisyText(70_000), new Date(2024, 1, 29, 12, 0, 2)],
  ];
  if (!onWindows) files.push(['grüße/日本.txt', 'UTF-8 names', new Date(2022, 4, 5, 6, 7, 8)]);
  for (const [name, data, mtime] of files) {
    fs.mkdirSync(path.dirname(path.join(source, name)), { recursive: true });
    fs.writeFileSync(path.join(source, name), data);
    fs.utimesSync(path.join(source, name), mtime, mtime);
  }
  fs.mkdirSync(path.join(source, 'empty-folder'));

  const file = path.join(folder, 'package.zip');
  const made = await tools.makePackage(source, file, { password: 'folder-pw' }, settings);
  assert.equal(made.entries, Object.keys(tree(source)).length, 'one entry per file and folder');
  const out = path.join(folder, 'out');
  assert.equal(addon.u(file, out, 'folder-pw'), true);
  assert.deepEqual(tree(out), tree(source));
  for (const [name, , mtime] of files) {
    assert.equal(fs.statSync(path.join(out, name)).mtimeMs, mtime.getTime(), `${name}: its time`);
  }
});

test('DOS times are the wall clock of the time zone asked for', async (t) => {
  // 12:00:31 UTC: the odd second is rounded down to 30.
  const mtime = new Date(Date.UTC(2021, 5, 1, 12, 0, 31));
  // [time zone, its wall clock at that moment]
  const zones = [
    ['UTC', [2021, 6, 1, 12, 0, 30]],
    ['Asia/Tokyo', [2021, 6, 1, 21, 0, 30]],
    ['America/New_York', [2021, 6, 1, 8, 0, 30]],
    ['Pacific/Kiritimati', [2021, 6, 2, 2, 0, 30]],
  ];
  const folder = freshFolder();
  for (const [timeZone, wall] of zones) {
    await t.test(timeZone, async () => {
      const file = path.join(folder, `${timeZone.replace('/', '-')}.zip`);
      await tools.makePackage([{ name: 'a.txt', data: 'a', mtime }], file, null, undefined, {
        timeZone,
      });
      const zip = fs.readFileSync(file);
      assert.equal(zip.readUInt32LE(centralRecordOffset(zip, 0) + 12), dosDateTime(...wall));
    });
  }
  await t.test('times before 1980 are written as 1980-01-01 00:00:00', async () => {
    const file = path.join(folder, 'old.zip');
    await tools.makePackage(
      [{ name: 'a.txt', mtime: Date.UTC(1970, 0, 1) }],
      file,
      null,
      undefined,
      { timeZone: 'UTC' },
    );
    const zip = fs.readFileSync(file);
    assert.equal(zip.readUInt32LE(centralRecordOffset(zip, 0) + 12), dosDateTime(1980, 1, 1));
  });
});

test('makePackage refuses what the module could not extract as given', async (t) => {
  const folder = freshFolder();
  const withLink = path.join(folder, 'with-link');
  fs.mkdirSync(withLink);
  // Under Wine a link made here does not show as a link to the Windows node.exe.
  const linked = !onWindows;
  if (linked) fs.symlinkSync(path.join(folder, 'elsewhere'), path.join(withLink, 'link'));
  fs.writeFileSync(path.join(folder, 'a-file'), 'x');
  // A file name of bytes that are not UTF-8 (POSIX names are any bytes).
  const notUtf8 = path.join(folder, 'not-utf8');
  fs.mkdirSync(notUtf8);
  if (!onWindows)
    fs.writeFileSync(
      Buffer.concat([Buffer.from(`${notUtf8}/bad`), Buffer.from([0xff]), Buffer.from('.txt')]),
      'x',
    );
  const one = (entry) => [entry];
  // [description, source, credentials, options, message]
  const cases = [
    [
      'a name that leaves the folder',
      one({ name: 'a/../../x' }),
      null,
      {},
      /entry name "a\/..\/..\/x" leaves the target folder/,
    ],
    ['an absolute name', one({ name: '/etc/x' }), null, {}, /entry name "\/etc\/x" is absolute/],
    ['a drive', one({ name: 'C:x' }), null, {}, /names a drive/],
    [
      'a backslash',
      one({ name: 'a\\b' }),
      null,
      {},
      /holds "\\", which extraction reads as a folder separator/,
    ],
    ['an empty folder name', one({ name: 'a//b' }), null, {}, /has an empty folder name/],
    ['a zero character', one({ name: 'a\0b' }), null, {}, /holds a zero character/],
    // Names the module reads as another name: "." components dropped, a
    // component's trailing dots and spaces dropped on Windows, devices and streams.
    [
      'a "./" in front',
      one({ name: './a' }),
      null,
      {},
      /entry name "\.\/a" has a "\." component, which extraction drops/,
    ],
    ['a "." in the middle', one({ name: 'a/./b' }), null, {}, /has a "\." component/],
    ['a trailing "/."', one({ name: 'x/.' }), null, {}, /entry name "x\/\." has a "\." component/],
    [
      'a trailing dot',
      one({ name: 'd/e.' }),
      null,
      {},
      /"e\." ends in a dot or a space, which Windows drops/,
    ],
    [
      'a folder with a trailing space',
      one({ name: 'f /g' }),
      null,
      {},
      /"f " ends in a dot or a space/,
    ],
    ['a device name', one({ name: 'CON' }), null, {}, /"CON" is a device name on Windows/],
    [
      'a device name with an extension, in a folder',
      one({ name: 'a/lpt1.txt' }),
      null,
      {},
      /"lpt1\.txt" is a device name on Windows/,
    ],
    [
      'a stream separator',
      one({ name: 'a/b:c' }),
      null,
      {},
      /holds ":", a stream separator on Windows/,
    ],
    ['no name', one({ data: 'x' }), null, {}, /an entry needs a name/],
    [
      'a name given twice',
      [{ name: 'a' }, { name: 'a' }],
      null,
      {},
      /entry name "a" is given twice/,
    ],
    [
      'a folder with data',
      one({ name: 'd/', data: 'x' }),
      null,
      {},
      /is a folder and can't hold data/,
    ],
    [
      'an unknown method',
      one({ name: 'a', method: 'bzip2' }),
      null,
      {},
      /method must be "deflate" or "store"/,
    ],
    ['an empty password', one({ name: 'a' }), { password: '' }, {}, /the password is empty/],
    [
      'a password and a key',
      one({ name: 'a' }),
      { password: 'p', key: 'k' },
      {},
      /give a password or a key, not both/,
    ],
    [
      'a key without the settings',
      one({ name: 'a' }),
      { key: 'k' },
      { noSettings: true },
      /a key needs the settings/,
    ],
    [
      'a file that cannot be read',
      one({ name: 'a', file: path.join(folder, 'missing.bin') }),
      null,
      {},
      /the file .*missing\.bin cannot be read \(ENOENT\)/,
    ],
    [
      'an unknown time zone',
      one({ name: 'a' }),
      null,
      { timeZone: 'Mars/Olympus' },
      /unknown time zone "Mars\/Olympus"/,
    ],
    [
      'a missing folder',
      path.join(folder, 'missing'),
      null,
      {},
      /the folder .*missing cannot be read \(ENOENT\)/,
    ],
    [
      'a file in place of a folder',
      path.join(folder, 'a-file'),
      null,
      {},
      /a-file is not a folder/,
    ],
    [
      'an output folder that does not exist',
      one({ name: 'a' }),
      null,
      { out: path.join(folder, 'missing', 'never.zip') },
      /never\.zip could not be written \(its folder .*missing cannot be used: ENOENT\)/,
    ],
    ...(linked
      ? [['a symbolic link in the folder', withLink, null, {}, /link is a symbolic link/]]
      : []),
    ...(onWindows
      ? []
      : [
          [
            'a file name that is not UTF-8',
            notUtf8,
            null,
            {},
            /bad\ufffd\.txt has a name that is not UTF-8/,
          ],
        ]),
  ];
  for (const [description, source, credentials, options, message] of cases) {
    await t.test(description, async () => {
      const { noSettings, out, ...packageOptions } = options;
      const file = out ?? path.join(folder, 'never.zip');
      await assert.rejects(
        tools.makePackage(
          source,
          file,
          credentials,
          noSettings ? undefined : settings,
          packageOptions,
        ),
        (e) => rejectsWith(e, 'ERR_ADDON_TOOLS_PACKAGE', message),
      );
      assert.deepEqual(
        fs.readdirSync(folder).filter((n) => n.includes('never')),
        [],
        'nothing written',
      );
    });
  }
});

test('a bad settings file is refused with the build\'s own message', async (t) => {
  const generator = path.join(root, 'settings', 'generate.js');
  const folder = freshFolder();
  // [description, file content]
  const cases = [
    ['not JSON', '{"CredentialPrefix": '],
    ['a short signing key', JSON.stringify({ ...settings, UrlSigningKey: 'short' })],
    ['a missing key', JSON.stringify({ ...settings, PackagePasswordPart2: undefined })],
    ['an unknown key', JSON.stringify({ ...settings, Extra: 1 })],
  ];
  for (const [n, [description, content]] of cases.entries()) {
    await t.test(description, () => {
      const file = path.join(folder, `settings-${n}.json`);
      fs.writeFileSync(file, content);
      const built = spawnSync(
        process.execPath,
        [generator, file, path.join(folder, 'h.h'), path.join(folder, 's.cc')],
        { encoding: 'utf8' },
      );
      assert.equal(built.status, 1);
      const message = built.stderr.trim();
      assert.match(
        message,
        new RegExp(`^settings file ${file.replace(/[\\^$.*+?()[\]{}|]/g, '\\$&')}: `),
      );
      for (const call of [
        () => tools.loadSettings(file),
        () => tools.makePayload('x', file),
        () => tools.verifyUrlSignature('u', 'x', file),
      ]) {
        assert.throws(call, { name: 'SettingsError', code: 'ERR_ADDON_SETTINGS', message });
      }
    });
  }
  await t.test('a settings object breaking a rule', () => {
    assert.throws(() => tools.signUrl('u', { ...settings, TimestampOffset: -1 }), {
      name: 'SettingsError',
      code: 'ERR_ADDON_SETTINGS',
      message:
        'settings: "TimestampOffset" must be an integer from 0 to 4294967295 (got a number ' +
          'outside that range)',
    });
  });
});

test('settingsFingerprint reads the same fingerprint from the settings file and the built ' +
  'module', () => {
  const line = tools.settingsFingerprint(settingsFile);
  assert.match(line, /^addon-settings-fingerprint:[0-9a-f]{32}( development)?$/);
  assert.equal(tools.settingsFingerprint(fs.readFileSync(addonPath)), line, 'the binary, as bytes');
  assert.equal(tools.settingsFingerprint(addonPath), line, 'the binary, as a path');
  assert.equal(tools.settingsFingerprint(Buffer.from([0, 1, 2])), null);
  assert.throws(() => tools.settingsFingerprint(42), { code: 'ERR_ADDON_TOOLS_ARGUMENT' });
});

test("require('addon/tools') and the ES module give the same functions", async () => {
  const viaPackage = require('addon/tools');
  const esm = await import('addon/tools');
  const names = [
    'loadSettings',
    'settingsFingerprint',
    'makePayload',
    'makePackage',
    'signPackage',
    'verifyPackage',
    'newSigningKey',
    'publicKeyHexOf',
    'signUrl',
    'verifyUrlSignature',
    'decodeToken',
    'ToolsError',
    'SettingsError',
  ];
  assert.deepEqual(Object.keys(viaPackage).sort(), [...names].sort());
  for (const name of names) {
    assert.equal(viaPackage[name], tools[name]);
    assert.equal(esm[name], tools[name]);
  }
  assert.equal(esm.default, tools);
});

test('signPackage and verifyPackage', async (t) => {
  const crypto = require('node:crypto');
  const { signingKey } = require('./support/signing');
  const { makeZip } = require('./support/zip-fixture');
  const zip = makeZip([{ name: 'a.txt', data: 'signed' }]);
  const publicHex = (n) => tools.publicKeyHexOf(signingKey(n));
  await t.test('the signature replaces any comment and is the whole comment, 107 bytes', () => {
    const commented = Buffer.concat([
      zip.subarray(0, zip.length - 2),
      Buffer.from([5, 0]),
      Buffer.from('hello'),
    ]);
    const signed = tools.signPackage(
      commented,
      signingKey(2).export({ type: 'pkcs8', format: 'pem' }),
    );
    assert.equal(signed.length, zip.length + 107);
    assert.match(
      signed.subarray(-107).toString('latin1'),
      /^addon-signature-v1 [A-Za-z0-9+/]{86}==$/,
    );
    assert.deepEqual(tools.verifyPackage(signed, [publicHex(1), publicHex(2)]), {
      signed: true,
      verified: true,
      key: 1,
    });
    assert.deepEqual(tools.verifyPackage(signed, [publicHex(1)]), {
      signed: true,
      verified: false,
    });
    assert.deepEqual(tools.verifyPackage(zip, [publicHex(1)]), { signed: false, verified: false });
    assert.deepEqual(
      tools.verifyPackage(Buffer.concat([signed, Buffer.from('x')]), [publicHex(2)]),
      { signed: true, verified: false },
    );
  });
  await t.test('bad arguments', () => {
    const rsa = crypto.generateKeyPairSync('rsa', { modulusLength: 1024 }).privateKey;
    const cases = [
      [() => tools.signPackage(zip, rsa), /signPackage: the key must be an Ed25519 private key/],
      [() => tools.signPackage('text', signingKey(1)), /signPackage: the package must be a Buffer/],
      [
        () => tools.signPackage(Buffer.concat([zip, Buffer.from('x')]), signingKey(1)),
        /does not end with its end-of-central-directory record/,
      ],
      [
        () => tools.verifyPackage(zip, ['ab']),
        /verifyPackage: key 1 must be 64 hexadecimal digits/,
      ],
      [() => tools.verifyPackage(zip, publicHex(1)), /verifyPackage: the keys must be an array/],
    ];
    for (const [call, message] of cases) assert.throws(call, { name: 'ToolsError', message });
  });
});
