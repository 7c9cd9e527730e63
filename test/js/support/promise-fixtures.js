// The packages, payloads and comparisons that the promise forms' suites
// share: the promise forms (addon/promises) against the synchronous exports
// they stand for.
'use strict';

const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { settings } = require('./module');
const { makeZip } = require('./zip-fixture');
const { scratchSpace } = require('./extraction-helpers');
const { makePayload } = require('./payloads');

// The pool under test runs a worker with test operations of its own.
const workerFile = path.join(__dirname, 'pool-worker.js');

// What a call gave: its value, or what it threw, with an Error's class,
// message, code and result code.
function describe(thrown) {
  if (!(thrown instanceof Error)) return { thrown };
  return {
    class: thrown.constructor.name,
    message: thrown.message,
    code: thrown.code,
    resultCode: thrown.resultCode,
  };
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

// A suite's scratch folder with the packages of `contents` written in it,
// and the slow and quick packages the ordering and abort cases race,
// written on first use (the slow one holds 32 MiB).
function promiseFixtures(test, label) {
  const { root: scratch, freshFolder } = scratchSpace(test, label);
  function writePackage(name, entries) {
    const file = path.join(scratch, name);
    fs.writeFileSync(file, Buffer.isBuffer(entries) ? entries : makeZip(entries));
    return file;
  }
  // Stored, incompressible entries: a package that takes a while to write,
  // with a last entry `last.txt` holding `tag`.
  function slowPackage(name, tag) {
    const entries = Array.from({ length: 8 }, (_, n) => ({
      name: `big/${n}.bin`,
      data: crypto.randomBytes(4 << 20),
      method: 0,
    }));
    return writePackage(name, [...entries, { name: 'last.txt', data: tag }]);
  }
  let slow;
  let quick;
  return {
    scratch,
    freshFolder,
    writePackage,
    withPassword: writePackage('password.zip', contents('secret')),
    withKey: writePackage('keyed.zip', contents(keyedPassword)),
    truncated: writePackage('truncated.zip', makeZip(contents('secret')).subarray(0, 100)),
    unknownMethod: writePackage('method.zip', [{ name: 'a.bin', data: 'x', method: 99 }]),
    missing: path.join(scratch, 'missing.zip'),
    slow: () => (slow ??= slowPackage('slow.zip', 'slow')),
    quick: () =>
      (quick ??= writePackage('quick.zip', [
        { name: 'last.txt', data: 'quick' },
        { name: 'quick.txt', data: 'q' },
      ])),
  };
}

const slowReport = reportOf(...Array.from({ length: 8 }, (_, n) => `big/${n}.bin`), 'last.txt');

module.exports = {
  workerFile,
  describe,
  syncOutcome,
  promiseOutcome,
  key,
  keyedPassword,
  contents,
  OUT,
  contentsReport,
  reportOf,
  thrownError,
  providers,
  longText,
  good,
  assertCode,
  promiseFixtures,
  slowReport,
};
