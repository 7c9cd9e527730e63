'use strict';

// The promise forms (addon/promises) against the synchronous exports they
// stand for. The comparisons with d run in a child process: d writes its
// "4444:" lines to standard output, where they could land inside what the
// test runner itself writes there.

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const util = require('node:util');
const { spawnSync } = require('node:child_process');
const { Worker } = require('node:worker_threads');
const { once } = require('node:events');
const { addon, settings, root } = require('./support/module');
const { makeZip, zipCryptoDecryptHeader } = require('./support/zip-fixture');
const { scratchSpace, tree, temporaries } = require('./support/extraction-helpers');
const { makePayload } = require('./support/payloads');
const promises = require('../../lib/promises');
const { Pool } = require('../../lib/promises/pool');

// The pool under test runs a worker with test operations of its own.
const workerFile = path.join(__dirname, 'support', 'pool-worker.js');
const { root: scratch, freshFolder } = scratchSpace(test, 'promises');

function writePackage(name, entries) {
  const file = path.join(scratch, name);
  fs.writeFileSync(file, Buffer.isBuffer(entries) ? entries : makeZip(entries));
  return file;
}

// What a call gave: its value, or what it threw, with an Error's class,
// message, code and result code.
function describe(thrown) {
  if (!(thrown instanceof Error)) return { thrown };
  return { class: thrown.constructor.name, message: thrown.message, code: thrown.code, resultCode: thrown.resultCode };
}
function syncOutcome(call) {
  try {
    return { value: call() };
  } catch (thrown) {
    return { error: describe(thrown), raw: thrown };
  }
}
async function promiseOutcome(call) {
  let promise;
  try {
    promise = call();
  } catch (thrown) {
    assert.fail(`the promise form threw synchronously: ${thrown}`);
  }
  assert.ok(promise instanceof Promise);
  try {
    return { value: await promise };
  } catch (thrown) {
    return { error: describe(thrown), raw: thrown };
  }
}

const key = 'key of the package';
const keyedPassword = settings.PackagePasswordPart1 + settings.PackagePasswordPart2 + key;
const contents = (password) => [
  { name: 'top.txt', data: 'top level', password },
  { name: 'a/b/c.txt', data: 'nested '.repeat(1000), password },
  { name: 'stored.txt', data: 'stored entry', method: 0, password },
  { name: 'folder/', data: '' },
];
const withPassword = writePackage('password.zip', contents('secret'));
const withKey = writePackage('keyed.zip', contents(keyedPassword));
const truncated = writePackage('truncated.zip', makeZip(contents('secret')).subarray(0, 100));
const unknownMethod = writePackage('method.zip', [{ name: 'a.bin', data: 'x', method: 99 }]);
const missing = path.join(scratch, 'missing.zip');

const OUT = Symbol('a fresh target folder');

// What extract and extractWithKey resolve with where u and e answer true:
// the report of what was written (every entry of `contents`) and skipped.
const contentsReport = { written: ['top.txt', 'a/b/c.txt', 'stored.txt', 'folder/'], skipped: [] };
const reportOf = (...written) => ({ written, skipped: [] });

const thrownError = new RangeError('provider failed');
const providers = {
  none: undefined,
  key: () => key,
  other: () => 'another key',
  throwsError: () => {
    throw thrownError;
  },
  throwsString: () => {
    throw 'a thrown string';
  },
  number: () => 5,
  notAFunction: {},
};

const longText = 'line of a longer text\n'.repeat(5000);
const good = makePayload(longText);
// The module's own errors carry a code, and a result code where zlib or
// unzip gave one; host errors and the provider's exceptions carry neither.
function assertCode(error, code) {
  const [expected, resultCode] = Array.isArray(code) ? code : [code, undefined];
  assert.deepEqual([error?.code, error?.resultCode], [expected, resultCode]);
}

const cases = [
  // [description, sync export, promise form, arguments (OUT: a fresh folder), provider,
  //  the error's code or [code, resultCode] (none: no error, or one with no code),
  //  where the promise form tells more: its error's code, message and entry]
  // With no provider registered yet: these run first.
  ['e with no provider', 'e', 'extractWithKey', [withKey, OUT], 'none', 'ERR_ADDON_NO_KEY_PROVIDER'],
  ['e with a wrong argument count, no provider', 'e', 'extractWithKey', [withKey], 'none', 'ERR_ADDON_ARGUMENTS'],

  ['u: a good package', 'u', 'extract', [withPassword, OUT, 'secret']],
  ['u: a wrong password', 'u', 'extract', [withPassword, OUT, 'wrong'], undefined, ['ERR_ADDON_ENTRY_READ', -3], { code: 'ERR_ADDON_WRONG_PASSWORD', resultCode: -207, message: "Wrong password for internal file 'top.txt' in zip", entry: 'top.txt' }],
  ['u: a package cut short', 'u', 'extract', [truncated, OUT, 'secret'], undefined, 'ERR_ADDON_PACKAGE_OPEN', { code: 'ERR_ADDON_NOT_A_PACKAGE' }],
  ['u: an entry of an unknown method', 'u', 'extract', [unknownMethod, OUT, ''], undefined, ['ERR_ADDON_ENTRY_OPEN', -103], { entry: 'a.bin' }],
  ['u: a missing package', 'u', 'extract', [missing, OUT, 'secret'], undefined, 'ERR_ADDON_PACKAGE_OPEN', { code: 'ERR_ADDON_PACKAGE_MISSING' }],
  ['u: two arguments', 'u', 'extract', [withPassword, OUT], undefined, 'ERR_ADDON_ARGUMENTS'],
  ['u: four strings', 'u', 'extract', [withPassword, 'x', 'secret', 'extra'], undefined, 'ERR_ADDON_ARGUMENTS'],
  ['u: a password that is no string', 'u', 'extract', [withPassword, OUT, 5], undefined, 'ERR_ADDON_ARGUMENTS'],
  ['u: options in place of the password', 'u', 'extract', [withPassword, OUT, {}], undefined, 'ERR_ADDON_ARGUMENTS'],

  ['e: a good package', 'e', 'extractWithKey', [withKey, OUT], 'key'],
  ['e: a provider with the wrong key', 'e', 'extractWithKey', [withKey, OUT], 'other', ['ERR_ADDON_ENTRY_READ', -3], { code: 'ERR_ADDON_WRONG_PASSWORD', resultCode: -207, message: "Wrong password for internal file 'top.txt' in zip", entry: 'top.txt' }],
  ['e: a provider that throws an Error', 'e', 'extractWithKey', [withKey, OUT], 'throwsError'],
  ['e: a provider that throws a string', 'e', 'extractWithKey', [withKey, OUT], 'throwsString'],
  ['e: a provider that answers a number', 'e', 'extractWithKey', [withKey, OUT], 'number'],
  ['e: a provider that is no function', 'e', 'extractWithKey', [withKey, OUT], 'notAFunction'],
  ['e: a package cut short', 'e', 'extractWithKey', [truncated, OUT], 'key', 'ERR_ADDON_PACKAGE_OPEN', { code: 'ERR_ADDON_NOT_A_PACKAGE' }],
  ['e: a folder that is no string', 'e', 'extractWithKey', [withKey, 7], 'key', 'ERR_ADDON_ARGUMENTS'],

];

test('each promise form gives what its synchronous form gives', async (t) => {
  let calls = 0;
  for (const [description, syncName, promiseName, args, providerName, code, told] of cases) {
    await t.test(description, async () => {
      const provider = providers[providerName];
      if (provider !== undefined) {
        const counted = typeof provider === 'function' ? (...a) => (calls++, provider(...a)) : provider;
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
      if (actual.error?.code?.startsWith('ERR_ADDON_') && actual.error.code !== 'ERR_ADDON_ARGUMENTS' && !('throws' in (providers[providerName] ?? {}))) {
        if (actual.error.code !== 'ERR_ADDON_NO_KEY_PROVIDER') assert.equal(actual.raw.path, argsFor(promiseFolder)[0], 'the package');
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
  ['too short a payload, no provider', { bytes: Buffer.alloc(1) }, 'none', 'ERR_ADDON_PAYLOAD_TOO_SHORT'],
  ['a payload of several passes', { bytes: good }, 'key'],
  ['a typed array over part of a buffer', { kind: 'uint16', bytes: makePayload('ab') }, 'key'],
  ['a payload of one byte', { bytes: Buffer.alloc(1) }, 'key', 'ERR_ADDON_PAYLOAD_TOO_SHORT'],
  ['an empty payload', { bytes: Buffer.alloc(0) }, 'key', 'ERR_ADDON_PAYLOAD_TOO_SHORT'],
  ['a string', { kind: 'string' }, 'key'],
  ['a DataView', { kind: 'dataview' }, 'key'],
  ['no argument', { kind: 'none' }, 'key'],
  ['a stream cut short', { bytes: good.subarray(0, 200) }, 'key', ['ERR_ADDON_PAYLOAD_INFLATE', -5]],
  ['a corrupt stream', { bytes: makePayload('', { stream: Buffer.from([0xff, 0xff, 0xff]) }) }, 'key', ['ERR_ADDON_PAYLOAD_INFLATE', -3]],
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
  while (zipCryptoDecryptHeader(`wrong${lucky}`, bytes.subarray(dataStart, dataStart + 12))[11] !== checkByte) lucky++;
  const opening = "Error loading zip file!";
  const cases = [
    // [description, package, password, code, message, cause, entry, target (a fresh folder)]
    ['a missing package', missing, 'secret', 'ERR_ADDON_PACKAGE_MISSING', opening, { code: 'ENOENT', syscall: 'open' }],
    ['a folder', folder, 'secret', 'ERR_ADDON_PACKAGE_UNREADABLE', opening, { code: 'EISDIR', syscall: 'open' }],
    ['a file that is no package', text, 'secret', 'ERR_ADDON_NOT_A_PACKAGE', opening],
    ['a package cut short before its end record', truncated, 'secret', 'ERR_ADDON_NOT_A_PACKAGE', opening],
    ['an end record whose directory is not there', damaged, 'secret', 'ERR_ADDON_PACKAGE_DAMAGED', opening],
    ['a wrong password', withPassword, 'wrong', 'ERR_ADDON_WRONG_PASSWORD', "Wrong password for internal file 'top.txt' in zip", undefined, 'top.txt'],
    // Damage as far as the reader can tell: the data does not inflate or check.
    ['a wrong password that passes the check byte', withPassword, `wrong${lucky}`, /^ERR_ADDON_ENTRY_(READ|CHECK)$/, /^Error -\d+ (reading |opening)internal file 'top.txt' in zip$/, undefined, 'top.txt'],
  ];
  // A target folder that can't be opened names itself as the cause's path.
  const standing = path.join(freshFolder(), 'a-file');
  fs.writeFileSync(standing, 'in the way');
  const targetFailure = (target) => `Error, couldn't create the target folder '${target}'`;
  // Windows names a path through a file as not found, as Node's own calls there do.
  const through = process.platform === 'win32' ? 'ENOENT' : 'ENOTDIR';
  for (const [description, target, code] of [['a file at the target', standing, 'ENOTDIR'], ['a file on the way to the target', path.join(standing, 'out'), through]]) {
    cases.push([description, withPassword, 'secret', 'ERR_ADDON_TARGET_FOLDER', targetFailure(target), { code, syscall: 'open', path: target }, undefined, target]);
  }
  if (process.platform !== 'win32' && process.getuid?.() !== 0) {
    const locked = writePackage('locked.zip', makeZip(contents('secret')));
    fs.chmodSync(locked, 0);
    cases.push(['a package that may not be read', locked, 'secret', 'ERR_ADDON_PACKAGE_UNREADABLE', opening, { code: 'EACCES', syscall: 'open' }]);
  }
  for (const [description, file, password, code, message, cause, entry, target] of cases) {
    await t.test(description, async () => {
      const error = await promises.extract(file, target ?? path.join(freshFolder(), 'out'), password).then(
        () => assert.fail('resolved'),
        (thrown) => thrown,
      );
      assert.ok(error instanceof TypeError);
      assert.match(error.code, code instanceof RegExp ? code : new RegExp(`^${code}$`));
      assert.match(error.message, message instanceof RegExp ? message : new RegExp(`^${message.replace(/[.*+?^${}()|[\]\\!]/g, '\\$&')}$`));
      assert.equal(error.path, file);
      assert.equal(error.entry, entry);
      if (cause === undefined) {
        assert.equal(error.cause, undefined);
      } else {
        assert.ok(error.cause instanceof Error);
        assert.deepEqual({ code: error.cause.code, syscall: error.cause.syscall, path: error.cause.path }, { path: file, ...cause });
        assert.equal(util.getSystemErrorName(error.cause.errno), cause.code);
        assert.match(error.cause.message, new RegExp(`^${cause.code}: .*, open '`));
      }
      // The synchronous form keeps its one code for every package it can't open.
      if (message === opening) assert.throws(() => addon.u(file, path.join(freshFolder(), 'out'), password), { message: opening, code: 'ERR_ADDON_PACKAGE_OPEN' });
    });
  }
});

test("every rejection carries the caller's frames", async (t) => {
  const here = path.basename(__filename);
  const calls = {
    'extract, failed in the worker': () => promises.extract(missing, path.join(freshFolder(), 'out'), 'secret'),
    'extract, a bad option': () => promises.extract(missing, path.join(freshFolder(), 'out'), 'secret', { foo: 1 }),
    'extractWithKey, failed in the worker': () => promises.extractWithKey(truncated, path.join(freshFolder(), 'out')),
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

test('decode gives what d gives, writes nothing, and carries the pass codes of a failure', async (t) => {
  const input = JSON.stringify({
    cases: decodeCases.map(([, { kind, bytes }, provider]) => ({ payload: { kind, bytes: bytes?.toString('base64') }, provider })),
  });
  const child = spawnSync(process.execPath, [path.join(__dirname, 'support', 'promises-decode-child.js')], {
    input,
    stdio: ['pipe', 'pipe', 'pipe', 'pipe'],
    timeout: 60_000,
  });
  assert.equal(child.status, 0, child.stderr?.toString());
  const outcomes = JSON.parse(child.output[3].toString());
  const sections = child.stdout.toString().split(/^case \d+ (?:sync|promise)\n/m).slice(1);
  for (const [n, [description, , provider, code]] of decodeCases.entries()) {
    await t.test(description, () => {
      const outcome = outcomes[n];
      assert.deepEqual(outcome.promise, outcome.sync);
      assertCode(outcome.promise.error, code);
      assert.equal(sections[2 * n + 1], '', 'decode writes nothing');
      const passCodes = [...sections[2 * n].matchAll(/^4444:(-?\d+)$/gm)].map((m) => Number(m[1]));
      // Only a failure of the decoding itself has passes to tell of.
      const decoded = outcome.promise.error?.code?.startsWith('ERR_ADDON_PAYLOAD_INFLATE');
      assert.deepEqual(outcome.inflateResults, decoded ? passCodes : undefined, "the codes of d's lines");
      if (provider.startsWith('throws')) assert.equal(outcome.sameThrown, true, "the provider's exception itself");
      assert.deepEqual([outcome.callsAtReturn, outcome.promiseCalls], [outcome.syncCalls, outcome.syncCalls]);
    });
  }
  assert.ok(sections[2 * 2].split('\n').length > 3, 'the table holds a decode of several passes');
});

test('the provider string of each call is taken when the call is made', async () => {
  const folder = path.join(freshFolder(), 'out');
  const other = writePackage('other-key.zip', [{ name: 'other.txt', data: 'other', password: settings.PackagePasswordPart1 + settings.PackagePasswordPart2 + 'second key' }]);
  addon.i(() => key);
  const first = promises.extractWithKey(withKey, folder);
  addon.i(() => 'second key');
  const second = promises.extractWithKey(other, folder); // queued behind the first: same folder
  addon.i(() => 'neither');
  assert.deepEqual(await Promise.all([first, second]), [contentsReport, reportOf('other.txt')]);
  assert.ok(fs.existsSync(path.join(folder, 'other.txt')) && fs.existsSync(path.join(folder, 'top.txt')));
});

// Stored, incompressible entries: a package that takes a while to write,
// with a last entry `last.txt` holding `tag`.
function slowPackage(name, tag) {
  const entries = Array.from({ length: 8 }, (_, n) => ({ name: `big/${n}.bin`, data: crypto.randomBytes(4 << 20), method: 0 }));
  return writePackage(name, [...entries, { name: 'last.txt', data: tag }]);
}
const slow = slowPackage('slow.zip', 'slow');
const slowReport = reportOf(...Array.from({ length: 8 }, (_, n) => `big/${n}.bin`), 'last.txt');
const quick = writePackage('quick.zip', [{ name: 'last.txt', data: 'quick' }, { name: 'quick.txt', data: 'q' }]);

test('the calling thread stays free while a package is extracted', async () => {
  let fired = false;
  setTimeout(() => {
    fired = true;
  }, 0);
  assert.deepEqual(await promises.extract(slow, path.join(freshFolder(), 'out'), ''), slowReport);
  assert.equal(fired, true, 'a timer set before the call fired before it settled');
});

test('calls on one folder run in call order, however the folder is spelt', async (t) => {
  // [description, the second call's spelling of the first call's folder]
  const spellings = [
    ['"." components and a trailing separator', (folder) => `${folder}${path.sep}.${path.sep}`],
    ['through a link to its parent (the folder itself not made yet)', (folder, t) => {
      const link = path.join(freshFolder(), 'link');
      try {
        fs.symlinkSync(path.dirname(folder), link, 'dir');
      } catch (error) {
        return t.skip(`no link can be made here (${error.code})`);
      }
      if (!fs.lstatSync(link, { throwIfNoEntry: false })) return t.skip('no link can be made here');
      return path.join(link, path.basename(folder));
    }],
  ];
  for (const [description, spell] of spellings) {
    await t.test(description, async (t) => {
      const folder = path.join(freshFolder(), 'out');
      const other = spell(folder, t);
      if (other === undefined) return;
      const settled = [];
      const track = (name, promise) => promise.then(() => settled.push(name));
      await Promise.all([
        track('slow', promises.extract(slow, folder, '')),
        // Written after the slow package's last entry, though it is far
        // quicker and a second worker is free.
        track('quick', promises.extract(quick, other, '')),
      ]);
      assert.equal(fs.readFileSync(path.join(folder, 'last.txt'), 'utf8'), 'quick');
      assert.deepEqual(settled, ['slow', 'quick']);
    });
  }
});

test('abort', async (t) => {
  const isAbort = (reason) => (error) => {
    assert.equal(error.name, 'AbortError');
    assert.equal(error.code, 'ABORT_ERR');
    assert.equal(error.cause, reason);
    return true;
  };

  await t.test('an aborted signal rejects before the provider is called', async () => {
    const controller = new AbortController();
    controller.abort();
    let calls = 0;
    addon.i(() => (calls++, key));
    const folder = path.join(freshFolder(), 'out');
    await assert.rejects(promises.extractWithKey(withKey, folder, { signal: controller.signal }), isAbort(controller.signal.reason));
    await assert.rejects(promises.decode(good, { signal: controller.signal }), isAbort(controller.signal.reason));
    assert.equal(calls, 0);
    assert.equal(fs.existsSync(folder), false);
  });

  // Aborted while it writes (from its first progress report, which comes
  // once the directory is read): the walk stops at the next entry, the
  // entries written before stay whole, the one in progress leaves nothing,
  // and the promise settles only then, so nothing is written after it.
  const stoppers = [
    ['an abort', (controller) => () => controller.abort('stop'), isAbort('stop')],
    ['an exception of onProgress', () => () => {
      throw thrownError;
    }, (error) => error === thrownError],
  ];
  for (const [description, stopperFor, isReason] of stoppers) {
    await t.test(`${description} stops a running call at the next entry; the next call on its folder waits`, async () => {
      const folder = path.join(freshFolder(), 'out');
      const controller = new AbortController();
      const settled = [];
      const first = promises
        .extract(slow, folder, '', { signal: controller.signal, onProgress: stopperFor(controller) })
        .catch((error) => {
          settled.push('first');
          throw error;
        });
      const second = promises.extract(quick, folder, '').then((value) => (settled.push('second'), value));
      await assert.rejects(first, isReason);
      // Every name in the folder with its size, but those of the second
      // call, which may have started by now (its temporary files too). A
      // call stopped at its first report has not made the folder yet, and
      // the second call may not have either.
      const sizes = () => Object.fromEntries(
        (fs.existsSync(folder) ? fs.readdirSync(folder, { recursive: true }) : [])
          .filter((name) => name !== 'last.txt' && name !== 'quick.txt' && !name.startsWith('.~'))
          .map((name) => [name, fs.statSync(path.join(folder, name)).size]),
      );
      const atRejection = sizes();
      const written = Object.keys(atRejection).filter((name) => name.endsWith('.bin'));
      assert.ok(written.length < 8, `stopped before the end (${written.length} of 8 written)`);
      for (const name of written) assert.equal(atRejection[name], 4 << 20, `${name} whole`);
      assert.deepEqual(await second, reportOf('last.txt', 'quick.txt'));
      assert.deepEqual(settled, ['first', 'second']);
      assert.deepEqual(temporaries(folder), []);
      assert.equal(fs.readFileSync(path.join(folder, 'last.txt'), 'utf8'), 'quick', "the first call's last entry never came");
      assert.deepEqual(sizes(), atRejection, 'nothing of the first call written after it settled');
    });
  }

  await t.test('a queued call that is aborted never runs', async () => {
    const folder = path.join(freshFolder(), 'out');
    const controller = new AbortController();
    const running = promises.extract(slow, folder, '');
    const queued = promises.extract(quick, folder, '', { signal: controller.signal });
    controller.abort();
    await assert.rejects(queued, isAbort(controller.signal.reason));
    assert.deepEqual(await running, slowReport);
    assert.deepEqual(await promises.extract(withPassword, folder, 'secret'), contentsReport); // the lane is free again
    assert.equal(fs.existsSync(path.join(folder, 'quick.txt')), false);
  });

  await t.test('a signal aborted by the provider itself', async () => {
    const controller = new AbortController();
    addon.i(() => (controller.abort(), key));
    const folder = path.join(freshFolder(), 'out');
    await assert.rejects(promises.extractWithKey(withKey, folder, { signal: controller.signal }), isAbort(controller.signal.reason));
    assert.equal(fs.existsSync(folder), false);
  });

  await t.test('a signal that is no AbortSignal', async () => {
    await assert.rejects(promises.extract(quick, freshFolder(), '', { signal: {} }), { name: 'TypeError', code: 'ERR_INVALID_ARG_TYPE' });
  });
});

test('limits: a package over bytes or entries is refused before anything is written; a deeper entry is skipped', async (t) => {
  // 30 declared bytes in two files, three records.
  const limited = writePackage('limited.zip', [
    { name: 'a.txt', data: 'x'.repeat(10) },
    { name: 'd1/d2/b.txt', data: 'y'.repeat(20) },
    { name: 'folder/', data: '' },
  ]);
  const all = reportOf('a.txt', 'd1/d2/b.txt', 'folder/');
  const refused = (limit, declared, allowed) => ({
    class: 'TypeError',
    code: 'ERR_ADDON_LIMIT',
    message: `The package exceeds the ${limit} limit: it declares ${declared}, at most ${allowed} allowed`,
    resultCode: undefined,
  });
  // [description, limits, the report or the error]
  const cases = [
    ['bytes one short', { bytes: 29 }, { error: refused('bytes', 30, 29) }],
    ['bytes just enough', { bytes: 30 }, { value: all }],
    ['entries one short (folders count)', { entries: 2 }, { error: refused('entries', 3, 2) }],
    ['entries just enough, every limit given', { entries: 3, bytes: 30, depth: 2 }, { value: all }],
    ['depth 1', { depth: 1 }, { value: { written: ['a.txt', 'folder/'], skipped: [{ name: 'd1/d2/b.txt', reason: 'depth' }] } }],
    ['depth 0', { depth: 0 }, { value: { written: ['a.txt'], skipped: [{ name: 'd1/d2/b.txt', reason: 'depth' }, { name: 'folder/', reason: 'depth' }] } }],
    ['no limits', {}, { value: all }],
  ];
  for (const [description, limits, expected] of cases) {
    await t.test(description, async () => {
      const folder = path.join(freshFolder(), 'out');
      const outcome = await promiseOutcome(() => promises.extract(limited, folder, '', { limits }));
      assert.deepEqual({ value: outcome.value, error: outcome.error }, { value: undefined, error: undefined, ...expected });
      if (expected.error) assert.equal(fs.existsSync(folder), false, 'nothing written');
      else assert.deepEqual(Object.keys(tree(folder)).filter((name) => !name.endsWith('/')).sort(), expected.value.written.filter((name) => !name.endsWith('/')).sort());
    });
  }
});

test('the report names each skipped entry with its reason', async () => {
  const out = path.join(freshFolder(), 'out');
  fs.mkdirSync(out);
  const onWindows = process.platform === 'win32';
  const entries = [
    ['ok.txt', null],
    ['../up.txt', 'traversal'],
    ['a/../../up.txt', 'traversal'],
    [Buffer.from('zero\0byte.txt'), 'invalid-name'],
    ['CON.txt', onWindows ? 'reserved-name' : null],
    ['ab:c.txt', onWindows ? 'reserved-name' : null],
    ['C:drive.txt', 'traversal'],
    ['file.txt/inside.txt', 'in-the-way'], // a file where a folder would go
    [Buffer.from([0x62, 0xff, 0x2e, 0x74]), null], // not UTF-8: reported with U+FFFD
  ];
  fs.writeFileSync(path.join(out, 'file.txt'), 'a file');
  const file = writePackage('reasons.zip', entries.map(([name]) => ({ name, data: 'd' })));
  const shown = (name) => (Buffer.isBuffer(name) ? name.toString('utf8') : name);
  const report = await promises.extract(file, out, '');
  assert.deepEqual(report, {
    written: entries.filter(([, reason]) => reason === null).map(([name]) => shown(name)),
    skipped: entries.filter(([, reason]) => reason !== null).map(([name, reason]) => ({ name: shown(name), reason })),
  });
  assert.ok(report.written.includes('b\ufffd.t'));
});

test('onProgress: on the calling thread, first with the totals, last with everything done', async () => {
  const many = writePackage('many.zip', Array.from({ length: 40 }, (_, n) => ({ name: `f${n}.txt`, data: 'z'.repeat(n) })));
  const seen = [];
  const { threadId } = require('node:worker_threads');
  const report = await promises.extract(many, path.join(freshFolder(), 'out'), '', {
    onProgress: (progress) => seen.push({ ...progress, threadId: require('node:worker_threads').threadId }),
  });
  assert.equal(report.written.length, 40);
  const bytesTotal = (39 * 40) / 2;
  assert.deepEqual(seen[0], { entries: 0, entriesTotal: 40, bytes: 0, bytesTotal, threadId });
  assert.deepEqual(seen.at(-1), { entries: 40, entriesTotal: 40, bytes: bytesTotal, bytesTotal, threadId });
  for (const [n, progress] of seen.entries()) {
    if (n > 0) assert.ok(progress.entries >= seen[n - 1].entries && progress.bytes >= seen[n - 1].bytes, 'never backwards');
  }
});

test('the pool: workers made on first use, reused, at most maxWorkers; a worker that dies is replaced', async () => {
  const pool = new Pool(workerFile, 2);
  assert.equal(pool.workers.length, 0);
  const extract = (folder) => pool.run({ op: 'u', args: [quick, folder, ''], lane: folder });
  await Promise.all([1, 2, 3, 4].map(() => extract(path.join(freshFolder(), 'out'))));
  const threads = pool.workers.map((slot) => slot.worker.threadId);
  assert.equal(threads.length, 2);
  await extract(path.join(freshFolder(), 'out'));
  assert.deepEqual(pool.workers.map((slot) => slot.worker.threadId), threads, 'reused');

  // One worker exits in the middle of a call while the other extracts.
  const folder = path.join(freshFolder(), 'out');
  const [died, extracted] = await Promise.allSettled([pool.run({ op: '__exit', args: [3] }), extract(folder)]);
  assert.equal(died.status, 'rejected');
  assert.equal(died.reason.code, 'ERR_ADDON_WORKER_EXITED');
  assert.equal(died.reason.exitCode, 3);
  assert.deepEqual(extracted, { status: 'fulfilled', value: true });
  assert.equal(pool.workers.length, 1);
  const again = await Promise.all([1, 2].map(() => extract(path.join(freshFolder(), 'out'))));
  assert.deepEqual(again, [true, true], 'a new worker takes over');
  assert.equal(pool.workers.length, 2);
  assert.equal(new Set([...threads, ...pool.workers.map((slot) => slot.worker.threadId)]).size, 3);
  for (const slot of pool.workers) await slot.worker.terminate();
});

// An idle pool keeps nothing alive (its timers and workers are unreferenced),
// so waiting for one of its workers to end holds the event loop open.
async function exitOf(worker) {
  const keepAlive = setInterval(() => {}, 1000);
  try {
    await once(worker, 'exit');
  } finally {
    clearInterval(keepAlive);
  }
}

test('the pool: a worker ends once it is idle for its idle time, never while it runs a call', async () => {
  const pool = new Pool(workerFile, 1, { idleMs: 1 });
  const folder = path.join(freshFolder(), 'out');
  const extract = (file) => pool.run({ op: 'u', args: [file, folder, ''], lane: folder });
  // Queued on one lane: each call starts the moment the one before answers,
  // on the worker that answered, and runs far past the idle time.
  assert.deepEqual(await Promise.all([extract(slow), extract(slow), extract(quick)]), [true, true, true]);
  assert.equal(pool.workers.length, 1);
  const [slot] = pool.workers;
  await exitOf(slot.worker);
  assert.equal(pool.workers.length, 0);
  assert.equal(await extract(quick), true, 'a new worker is made for the next call');
  assert.notEqual(pool.workers[0].worker, slot.worker);
  await exitOf(pool.workers[0].worker);
});

test('the pool: a stopped call rejects with the stop, unless its result stands and it answered with one', async () => {
  const pool = new Pool(workerFile, 1);
  for (const resultStands of [false, true]) {
    const flag = new Int32Array(new SharedArrayBuffer(4));
    const controller = new AbortController();
    const { value, error } = await promiseOutcome(() => pool.run({
      op: '__untilStopped', args: [flag], abortFlag: flag, signal: controller.signal, resultStands,
      onProgress: () => controller.abort('late'),
    }));
    assert.equal(flag[0], 1, 'the call was stopped while it ran');
    if (resultStands) assert.equal(value, 'answered');
    else assert.equal(error?.code, 'ABORT_ERR');
  }
});

test('errors cross from the worker as data', async () => {
  const pool = new Pool(workerFile, 1);
  const thrown = [
    // [description, thrown in the worker, own properties added there, what the calling thread sees]
    ['a TypeError with code and result code', new TypeError('with a code'), { code: 'ERR_X', resultCode: -103 }, { class: 'TypeError', message: 'with a code', code: 'ERR_X', resultCode: -103 }],
    ['a RangeError', new RangeError('range'), {}, { class: 'RangeError', message: 'range', code: undefined, resultCode: undefined }],
    ['an Error of another name', new Error('named'), { name: 'OwnError' }, { class: 'Error', message: 'named', code: undefined, resultCode: undefined, name: 'OwnError' }],
    ['a string', 'text', undefined, { thrown: 'text' }],
    ['a number', 7, undefined, { thrown: 7 }],
    ['undefined', undefined, undefined, { thrown: undefined }],
    ['an object', { a: 1 }, undefined, { thrown: { a: 1 } }],
  ];
  for (const [description, value, properties, expected] of thrown) {
    const outcome = await promiseOutcome(() => pool.run({ op: '__throw', args: [value, properties] }));
    if (expected.name !== undefined) {
      assert.equal(outcome.raw.name, expected.name, description);
      delete expected.name;
    }
    assert.deepEqual(outcome.error, expected, description);
  }
  await pool.workers[0].worker.terminate();
});

test('configure', async (t) => {
  await t.test('sets the largest number of workers', () => {
    assert.equal(promises.configure().maxWorkers, 2);
    assert.equal(promises.configure({ maxWorkers: 1 }).maxWorkers, 1);
    assert.equal(promises.configure({}).maxWorkers, 1);
    assert.equal(promises.configure({ maxWorkers: 2 }).maxWorkers, 2);
  });
  await t.test('takes the bounds', () => {
    assert.equal(promises.configure({ maxWorkers: 64 }).maxWorkers, 64);
    assert.equal(promises.configure({ maxWorkers: 2 }).maxWorkers, 2);
    assert.equal(promises.configure({ extractThreads: 1, maxWorkers: undefined }).extractThreads, 1);
  });
});

test('options are checked strictly: unknown keys, wrong types, values out of range', async (t) => {
  const typeError = (option) => ({ name: 'TypeError', code: 'ERR_INVALID_ARG_TYPE', message: new RegExp(`^The "${option.replace('.', '\\.')}" option must be`) });
  const unknown = (option) => ({ name: 'TypeError', code: 'ERR_ADDON_OPTION', message: `Unknown option "${option}"` });
  const range = (option) => ({ name: 'RangeError', code: 'ERR_OUT_OF_RANGE', message: new RegExp(`^${option.replace('.', '\\.')} must be`) });
  const forms = {
    extract: (options) => promises.extract(withPassword, path.join(freshFolder(), 'out'), 'secret', options),
    extractWithKey: (options) => promises.extractWithKey(withKey, path.join(freshFolder(), 'out'), options),
    decode: (options) => promises.decode(good, options),
    configure: async (options) => promises.configure(options),
  };
  const everyExtract = (options, expected) => [['extract', options, expected], ['extractWithKey', options, expected]];
  const cases = [
    // [form, options, the error]
    ...everyExtract({ foo: 1 }, unknown('foo')),
    ...everyExtract({ limits: { depth: 3, deep: 1 } }, unknown('limits.deep')),
    ...everyExtract({ limits: { depth: '3' } }, typeError('limits.depth')),
    ...everyExtract({ limits: { bytes: null } }, typeError('limits.bytes')),
    ...everyExtract({ limits: 5 }, typeError('limits')),
    ...everyExtract({ onProgress: 5 }, typeError('onProgress')),
    ...everyExtract({ signal: {} }, typeError('signal')),
    ...[-1, 1.5, 2 ** 53, NaN, Infinity].flatMap((bytes) => everyExtract({ limits: { bytes } }, range('limits.bytes'))),
    // No object: a fourth argument, which u's own argument test refuses.
    ['extract', 5, { name: 'TypeError', code: 'ERR_ADDON_ARGUMENTS', message: 'Wrong number of arguments' }],
    ['decode', { signal: 'no' }, typeError('signal')],
    ['decode', { limits: {} }, unknown('limits')],
    ['decode', 'options', typeError('options')],
    ['configure', { workers: 2 }, unknown('workers')],
    ['configure', { maxWorkers: '2' }, typeError('maxWorkers')],
    ['configure', { extractThreads: true }, typeError('extractThreads')],
    ['configure', null, typeError('options')],
    ...[0, -1, 1.5, Infinity, NaN, 65, 1e9].map((maxWorkers) => ['configure', { maxWorkers }, range('maxWorkers')]),
    ['configure', { extractThreads: 65 }, range('extractThreads')],
  ];
  addon.i(() => key);
  const before = promises.configure();
  for (const [form, options, expected] of cases) {
    await t.test(`${form}: ${util.inspect(options)}`, async () => {
      await assert.rejects(forms[form](options), expected);
    });
  }
  assert.deepEqual(promises.configure(), before, 'a refused configure changes nothing');
});

// Runs `source` (CommonJS) in a fresh node process, with `promises`, `addon`,
// `makePayload` and `fixtures` in scope; fd 3 takes what `report` writes.
function runChild(source, fixtures = {}) {
  const prelude = `const promises = require(${JSON.stringify(path.join(root, 'lib', 'promises.js'))});
    const { addon } = require(${JSON.stringify(path.join(__dirname, 'support', 'module.js'))});
    const { makePayload } = require(${JSON.stringify(path.join(__dirname, 'support', 'payloads.js'))});
    const fixtures = ${JSON.stringify(fixtures)};
    const fs = require('node:fs');
    const report = (value) => fs.writeSync(3, JSON.stringify(value));\n`;
  const child = spawnSync(process.execPath, ['-e', prelude + source], {
    stdio: ['ignore', 'pipe', 'pipe', 'pipe'],
    timeout: 120_000,
  });
  const reported = child.output[3].toString();
  return {
    status: child.status,
    signal: child.signal,
    stdout: child.stdout.toString(),
    stderr: child.stderr.toString(),
    report: reported ? JSON.parse(reported) : undefined,
  };
}

test('the process exits on its own once the work is done, and not before', () => {
  const folder = path.join(freshFolder(), 'out');
  // Nothing but the unawaited call keeps this process alive.
  const child = runChild(
    `addon.i(() => 'k');
    promises.decode(makePayload('text'));
    promises.extract(fixtures.slow, fixtures.folder, '').then((value) => report(value));`,
    { slow, folder },
  );
  assert.deepEqual({ status: child.status, signal: child.signal, stderr: child.stderr }, { status: 0, signal: null, stderr: '' });
  assert.deepEqual(child.report, slowReport);
  assert.equal(fs.readFileSync(path.join(folder, 'last.txt'), 'utf8'), 'slow');
});

// The flag is set as the decoding starts: it stops between two inflate
// passes, part way, and says so, with the passes it made.
test('an abort stops a running decode between passes', async () => {
  const abort = new Int32Array(new SharedArrayBuffer(4));
  const worker = new Worker(path.join(__dirname, 'support', 'decode-abort-worker.js'), { workerData: { abort } });
  const answer = await new Promise((resolve, reject) => {
    worker.on('message', (message) => (message === 'started' ? Atomics.store(abort, 0, 1) : resolve(message)));
    worker.on('error', reject);
  });
  await worker.terminate();
  assert.equal(answer.code, 'ERR_ADDON_ABORTED', JSON.stringify(answer));
  assert.equal(answer.message, 'The decoding was aborted');
  assert.ok(answer.passes.length < 2048, `stopped part way: ${answer.passes.length} passes of 2048`);
  assert.deepEqual(answer.passes.filter((code) => code !== 0), [], 'no pass ended it');
});

test('decodes write nothing to standard output, and run side by side', () => {
  const child = runChild(
    `addon.i(() => 'k');
    const big = 'x'.repeat(40 * 32768 + 100);
    const noisy = require('node:crypto').randomBytes(200000).toString('base64');
    (async () => {
      fs.writeSync(1, 'before\\n');
      await promises.decode(makePayload('one'));
      const corrupt = makePayload('', { stream: Buffer.from([0xff]) });
      const results = await Promise.allSettled([
        promises.decode(makePayload(big)),
        promises.decode(corrupt),
        promises.decode(makePayload(noisy).subarray(0, 100_000)),
      ]);
      fs.writeSync(1, 'after\\n');
      report(results.map((r) => r.status === 'fulfilled' ? r.value.length : r.reason.inflateResults));
    })();`,
  );
  assert.equal(child.status, 0, child.stderr);
  assert.equal(child.stdout, 'before\nafter\n');
  assert.equal(child.report[0], 40 * 32768 + 100);
  assert.deepEqual(child.report[1], [-3]);
  assert.ok(child.report[2].length > 2 && child.report[2].slice(0, -1).every((code) => code === 0) && child.report[2].at(-1) === -5, String(child.report[2]));
});

test("the package's own names: require('addon/promises') and import('addon/promises')", async () => {
  assert.equal(require('addon/promises'), promises);
  const esm = await import('addon/promises');
  assert.deepEqual(Object.keys(esm).sort(), ['configure', 'decode', 'default', 'extract', 'extractWithKey']);
  for (const name of ['configure', 'decode', 'extract', 'extractWithKey']) assert.equal(esm[name], promises[name]);
  assert.equal(esm.default, promises);
});
