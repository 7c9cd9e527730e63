// The promise forms (addon/promises) give what the synchronous exports they
// stand for give: values, errors with their codes and causes, the caller's
// frames, decode against d. The comparisons with d run in a child process:
// d writes its "4444:" lines to standard output, where they could land
// inside what the test runner itself writes there.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const util = require('node:util');
const { spawnSync } = require('node:child_process');
const { addon, settings } = require('./support/module');
const { makeZip, zipCryptoDecryptHeader } = require('./support/zip-fixture');
const { tree } = require('./support/extraction-helpers');
const { makePayload } = require('./support/payloads');
const promises = require('../../lib/promises');
const {
  syncOutcome,
  promiseOutcome,
  key,
  contents,
  OUT,
  contentsReport,
  reportOf,
  providers,
  good,
  assertCode,
  promiseFixtures,
} = require('./support/promise-fixtures');

const {
  freshFolder,
  writePackage,
  withPassword,
  withKey,
  truncated,
  unknownMethod,
  missing,
} = promiseFixtures(test, 'promises-results');

const cases = [
  // [description, sync export, promise form, arguments (OUT: a fresh folder), provider,
  //  the error's code or [code, resultCode] (none: no error, or one with no code),
  //  where the promise form tells more: its error's code, message and entry]
  // With no provider registered yet: these run first.
  [
    'e with no provider',
    'e',
    'extractWithKey',
    [withKey, OUT],
    'none',
    'ERR_ADDON_NO_KEY_PROVIDER',
  ],
  [
    'e with a wrong argument count, no provider',
    'e',
    'extractWithKey',
    [withKey],
    'none',
    'ERR_ADDON_ARGUMENTS',
  ],

  ['u: a good package', 'u', 'extract', [withPassword, OUT, 'secret']],
  [
    'u: a wrong password',
    'u',
    'extract',
    [withPassword, OUT, 'wrong'],
    undefined,
    ['ERR_ADDON_ENTRY_READ', -3],
    {
      code: 'ERR_ADDON_WRONG_PASSWORD',
      resultCode: -207,
      message: "Wrong password for internal file 'top.txt' in zip",
      entry: 'top.txt',
    },
  ],
  [
    'u: a package cut short',
    'u',
    'extract',
    [truncated, OUT, 'secret'],
    undefined,
    'ERR_ADDON_PACKAGE_OPEN',
    { code: 'ERR_ADDON_NOT_A_PACKAGE' },
  ],
  [
    'u: an entry of an unknown method',
    'u',
    'extract',
    [unknownMethod, OUT, ''],
    undefined,
    ['ERR_ADDON_ENTRY_OPEN', -103],
    { entry: 'a.bin' },
  ],
  [
    'u: a missing package',
    'u',
    'extract',
    [missing, OUT, 'secret'],
    undefined,
    'ERR_ADDON_PACKAGE_OPEN',
    { code: 'ERR_ADDON_PACKAGE_MISSING' },
  ],
  ['u: two arguments', 'u', 'extract', [withPassword, OUT], undefined, 'ERR_ADDON_ARGUMENTS'],
  [
    'u: four strings',
    'u',
    'extract',
    [withPassword, 'x', 'secret', 'extra'],
    undefined,
    'ERR_ADDON_ARGUMENTS',
  ],
  [
    'u: a password that is no string',
    'u',
    'extract',
    [withPassword, OUT, 5],
    undefined,
    'ERR_ADDON_ARGUMENTS',
  ],
  [
    'u: options in place of the password',
    'u',
    'extract',
    [withPassword, OUT, {}],
    undefined,
    'ERR_ADDON_ARGUMENTS',
  ],

  ['e: a good package', 'e', 'extractWithKey', [withKey, OUT], 'key'],
  [
    'e: a provider with the wrong key',
    'e',
    'extractWithKey',
    [withKey, OUT],
    'other',
    ['ERR_ADDON_ENTRY_READ', -3],
    {
      code: 'ERR_ADDON_WRONG_PASSWORD',
      resultCode: -207,
      message: "Wrong password for internal file 'top.txt' in zip",
      entry: 'top.txt',
    },
  ],
  ['e: a provider that throws an Error', 'e', 'extractWithKey', [withKey, OUT], 'throwsError'],
  ['e: a provider that throws a string', 'e', 'extractWithKey', [withKey, OUT], 'throwsString'],
  ['e: a provider that answers a number', 'e', 'extractWithKey', [withKey, OUT], 'number'],
  ['e: a provider that is no function', 'e', 'extractWithKey', [withKey, OUT], 'notAFunction'],
  [
    'e: a package cut short',
    'e',
    'extractWithKey',
    [truncated, OUT],
    'key',
    'ERR_ADDON_PACKAGE_OPEN',
    { code: 'ERR_ADDON_NOT_A_PACKAGE' },
  ],
  [
    'e: a folder that is no string',
    'e',
    'extractWithKey',
    [withKey, 7],
    'key',
    'ERR_ADDON_ARGUMENTS',
  ],
];

test('each promise form gives what its synchronous form gives', async (t) => {
  let calls = 0;
  for (const [description, syncName, promiseName, args, providerName, code, told] of cases) {
    await t.test(description, async () => {
      const provider = providers[providerName];
      if (provider !== undefined) {
        const counted =
          typeof provider === 'function' ? (...a) => (calls++, provider(...a)) : provider;
        addon.i(counted);
      }
      const syncFolder = freshFolder();
      const promiseFolder = freshFolder();
      const argsFor = (folder) => args.map((arg) => (arg === OUT ? path.join(folder, 'out') : arg));

      calls = 0;
      const expected = syncOutcome(() => addon[syncName](...argsFor(syncFolder)));
      const syncCalls = calls;
      calls = 0;
      let callsAtReturn;
      const actual = await promiseOutcome(() => {
        const promise = promises[promiseName](...argsFor(promiseFolder));
        callsAtReturn = calls; // the provider ran during the call, not later
        return promise;
      });

      const { entry, ...more } = told ?? {};
      assert.deepEqual(actual.error, expected.error && { ...expected.error, ...more });
      assert.deepEqual(actual.value, expected.value === true ? contentsReport : expected.value);
      if (
        actual.error?.code?.startsWith('ERR_ADDON_') &&
        actual.error.code !== 'ERR_ADDON_ARGUMENTS' &&
        !('throws' in (providers[providerName] ?? {}))
      ) {
        if (actual.error.code !== 'ERR_ADDON_NO_KEY_PROVIDER')
          assert.equal(actual.raw.path, argsFor(promiseFolder)[0], 'the package');
        assert.equal(actual.raw.entry, entry, 'the entry at fault');
      }
      if (expected.error !== undefined && providerName?.startsWith('throws')) {
        assert.equal(actual.raw, expected.raw, "the provider's exception itself");
      }
      assert.deepEqual([callsAtReturn, calls], [syncCalls, syncCalls]);
      assert.deepEqual(tree(promiseFolder), tree(syncFolder));
      assertCode(actual.error, told?.code === undefined ? code : [told.code, told.resultCode]);
    });
  }
});

// Through d and through decode, in a child process (see promises-decode-child.js):
// [description, payload, provider (none: not registered yet), code as above]
const decodeCases = [
  ['no provider', { bytes: good }, 'none', 'ERR_ADDON_NO_KEY_PROVIDER'],
  [
    'too short a payload, no provider',
    { bytes: Buffer.alloc(1) },
    'none',
    'ERR_ADDON_PAYLOAD_TOO_SHORT',
  ],
  ['a payload of several passes', { bytes: good }, 'key'],
  ['a typed array over part of a buffer', { kind: 'uint16', bytes: makePayload('ab') }, 'key'],
  ['a payload of one byte', { bytes: Buffer.alloc(1) }, 'key', 'ERR_ADDON_PAYLOAD_TOO_SHORT'],
  ['an empty payload', { bytes: Buffer.alloc(0) }, 'key', 'ERR_ADDON_PAYLOAD_TOO_SHORT'],
  ['a string', { kind: 'string' }, 'key'],
  ['a DataView', { kind: 'dataview' }, 'key'],
  ['no argument', { kind: 'none' }, 'key'],
  [
    'a stream cut short',
    { bytes: good.subarray(0, 200) },
    'key',
    ['ERR_ADDON_PAYLOAD_INFLATE', -5],
  ],
  [
    'a corrupt stream',
    { bytes: makePayload('', { stream: Buffer.from([0xff, 0xff, 0xff]) }) },
    'key',
    ['ERR_ADDON_PAYLOAD_INFLATE', -3],
  ],
  ['a provider that throws an Error', { bytes: good }, 'throwsError'],
  ['a provider that throws a string', { bytes: good }, 'throwsString'],
  ['a provider that answers a number', { bytes: good }, 'number'],
  ['a provider that is no function', { bytes: good }, 'notAFunction'],
];

test("the promise forms' errors say which package, which entry and why", async (t) => {
  const folder = freshFolder();
  const text = writePackage('text.zip', Buffer.from('plain text, no package\n'));
  // An end record whose directory would begin past the file's end.
  const pointsAway = Buffer.from(makeZip(contents('secret')));
  pointsAway.writeUInt32LE(0x7fffffff, pointsAway.length - 6);
  const damaged = writePackage('points-away.zip', pointsAway);
  // A wrong password whose header check byte still matches top.txt's (1 in 256 does).
  const bytes = fs.readFileSync(withPassword);
  const dataStart = 30 + bytes.readUInt16LE(26) + bytes.readUInt16LE(28);
  const checkByte = bytes.readUInt32LE(14) >>> 24;
  let lucky = 0;
  while (
    zipCryptoDecryptHeader(`wrong${lucky}`, bytes.subarray(dataStart, dataStart + 12))[11] !==
    checkByte
  )
    lucky++;
  const opening = "Error loading zip file!";
  const cases = [
    // [description, package, password, code, message, cause, entry, target (a fresh folder)]
    [
      'a missing package',
      missing,
      'secret',
      'ERR_ADDON_PACKAGE_MISSING',
      opening,
      { code: 'ENOENT', syscall: 'open' },
    ],
    [
      'a folder',
      folder,
      'secret',
      'ERR_ADDON_PACKAGE_UNREADABLE',
      opening,
      { code: 'EISDIR', syscall: 'open' },
    ],
    ['a file that is no package', text, 'secret', 'ERR_ADDON_NOT_A_PACKAGE', opening],
    [
      'a package cut short before its end record',
      truncated,
      'secret',
      'ERR_ADDON_NOT_A_PACKAGE',
      opening,
    ],
    [
      'an end record whose directory is not there',
      damaged,
      'secret',
      'ERR_ADDON_PACKAGE_DAMAGED',
      opening,
    ],
    [
      'a wrong password',
      withPassword,
      'wrong',
      'ERR_ADDON_WRONG_PASSWORD',
      "Wrong password for internal file 'top.txt' in zip",
      undefined,
      'top.txt',
    ],
    // Damage as far as the reader can tell: the data does not inflate or check.
    [
      'a wrong password that passes the check byte',
      withPassword,
      `wrong${lucky}`,
      /^ERR_ADDON_ENTRY_(READ|CHECK)$/,
      /^Error -\d+ (reading |opening)internal file 'top.txt' in zip$/,
      undefined,
      'top.txt',
    ],
  ];
  // A target folder that can't be opened names itself as the cause's path.
  const standing = path.join(freshFolder(), 'a-file');
  fs.writeFileSync(standing, 'in the way');
  const targetFailure = (target) => `Error, couldn't create the target folder '${target}'`;
  // Windows names a path through a file as not found, as Node's own calls there do.
  const through = process.platform === 'win32' ? 'ENOENT' : 'ENOTDIR';
  for (const [description, target, code] of [
    ['a file at the target', standing, 'ENOTDIR'],
    ['a file on the way to the target', path.join(standing, 'out'), through],
  ]) {
    cases.push([
      description,
      withPassword,
      'secret',
      'ERR_ADDON_TARGET_FOLDER',
      targetFailure(target),
      { code, syscall: 'open', path: target },
      undefined,
      target,
    ]);
  }
  if (process.platform !== 'win32' && process.getuid?.() !== 0) {
    const locked = writePackage('locked.zip', makeZip(contents('secret')));
    fs.chmodSync(locked, 0);
    cases.push([
      'a package that may not be read',
      locked,
      'secret',
      'ERR_ADDON_PACKAGE_UNREADABLE',
      opening,
      { code: 'EACCES', syscall: 'open' },
    ]);
  }
  for (const [description, file, password, code, message, cause, entry, target] of cases) {
    await t.test(description, async () => {
      const error = await promises
        .extract(file, target ?? path.join(freshFolder(), 'out'), password)
        .then(
          () => assert.fail('resolved'),
          (thrown) => thrown,
        );
      assert.ok(error instanceof TypeError);
      assert.match(error.code, code instanceof RegExp ? code : new RegExp(`^${code}$`));
      assert.match(
        error.message,
        message instanceof RegExp
          ? message
          : new RegExp(`^${message.replace(/[.*+?^${}()|[\]\\!]/g, '\\$&')}$`),
      );
      assert.equal(error.path, file);
      assert.equal(error.entry, entry);
      if (cause === undefined) {
        assert.equal(error.cause, undefined);
      } else {
        assert.ok(error.cause instanceof Error);
        assert.deepEqual(
          { code: error.cause.code, syscall: error.cause.syscall, path: error.cause.path },
          { path: file, ...cause },
        );
        assert.equal(util.getSystemErrorName(error.cause.errno), cause.code);
        assert.match(error.cause.message, new RegExp(`^${cause.code}: .*, open '`));
      }
      // The synchronous form keeps its one code for every package it can't open.
      if (message === opening)
        assert.throws(() => addon.u(file, path.join(freshFolder(), 'out'), password), {
          message: opening,
          code: 'ERR_ADDON_PACKAGE_OPEN',
        });
    });
  }
});

test("every rejection carries the caller's frames", async (t) => {
  const here = path.basename(__filename);
  const calls = {
    'extract, failed in the worker': () =>
      promises.extract(missing, path.join(freshFolder(), 'out'), 'secret'),
    'extract, a bad option': () =>
      promises.extract(missing, path.join(freshFolder(), 'out'), 'secret', { foo: 1 }),
    'extractWithKey, failed in the worker': () =>
      promises.extractWithKey(truncated, path.join(freshFolder(), 'out')),
    'decode, a bad option': () => promises.decode(good, { signal: 1 }),
  };
  addon.i(() => key);
  for (const [description, call] of Object.entries(calls)) {
    await t.test(description, async () => {
      const error = await call().then(() => assert.fail('resolved'), (thrown) => thrown);
      const frames = error.stack.split('\n').filter((line) => line.includes(here));
      assert.ok(frames.length > 0, error.stack);
    });
  }
});

test('decode gives what d gives, writes nothing, and carries the pass codes of a ' +
  'failure', async (t) => {
  const input = JSON.stringify({
    cases: decodeCases.map(([, { kind, bytes }, provider]) => ({
      payload: { kind, bytes: bytes?.toString('base64') },
      provider,
    })),
  });
  const child = spawnSync(
    process.execPath,
    [path.join(__dirname, 'support', 'promises-decode-child.js')],
    {
      input,
      stdio: ['pipe', 'pipe', 'pipe', 'pipe'],
      timeout: 60_000,
    },
  );
  assert.equal(child.status, 0, child.stderr?.toString());
  const outcomes = JSON.parse(child.output[3].toString());
  const sections = child.stdout
    .toString()
    .split(/^case \d+ (?:sync|promise)\n/m)
    .slice(1);
  for (const [n, [description, , provider, code]] of decodeCases.entries()) {
    await t.test(description, () => {
      const outcome = outcomes[n];
      assert.deepEqual(outcome.promise, outcome.sync);
      assertCode(outcome.promise.error, code);
      assert.equal(sections[2 * n + 1], '', 'decode writes nothing');
      const passCodes = [...sections[2 * n].matchAll(/^4444:(-?\d+)$/gm)].map((m) => Number(m[1]));
      // Only a failure of the decoding itself has passes to tell of.
      const decoded = outcome.promise.error?.code?.startsWith('ERR_ADDON_PAYLOAD_INFLATE');
      assert.deepEqual(
        outcome.inflateResults,
        decoded ? passCodes : undefined,
        "the codes of d's lines",
      );
      if (provider.startsWith('throws'))
        assert.equal(outcome.sameThrown, true, "the provider's exception itself");
      assert.deepEqual(
        [outcome.callsAtReturn, outcome.promiseCalls],
        [outcome.syncCalls, outcome.syncCalls],
      );
    });
  }
  assert.ok(sections[2 * 2].split('\n').length > 3, 'the table holds a decode of several passes');
});

test('the provider string of each call is taken when the call is made', async () => {
  const folder = path.join(freshFolder(), 'out');
  const other = writePackage('other-key.zip', [
    {
      name: 'other.txt',
      data: 'other',
      password: settings.PackagePasswordPart1 + settings.PackagePasswordPart2 + 'second key',
    },
  ]);
  addon.i(() => key);
  const first = promises.extractWithKey(withKey, folder);
  addon.i(() => 'second key');
  const second = promises.extractWithKey(other, folder); // queued behind the first: same folder
  addon.i(() => 'neither');
  assert.deepEqual(await Promise.all([first, second]), [contentsReport, reportOf('other.txt')]);
  assert.ok(
    fs.existsSync(path.join(folder, 'other.txt')) && fs.existsSync(path.join(folder, 'top.txt')),
  );
});
