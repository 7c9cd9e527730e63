'use strict';

// The rules of the promise forms that the native side and lib/ share: each
// is written once, and these tests fail when a copy of it drifts.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { makeZip } = require('./support/zip-fixture');
const { scratchSpace } = require('./support/extraction-helpers');
const promises = require('../../lib/promises');
const exportsObject = require('../../lib/promises/addon');

const root = path.resolve(__dirname, '..', '..');
const read = (file) => fs.readFileSync(path.join(root, file), 'utf8');
const { root: scratch, freshFolder } = scratchSpace(test, 'rules');

test('the skip reasons are those of docs/error-codes.json everywhere', async (t) => {
  const listed = JSON.parse(read('docs/error-codes.json')).skipReasons;
  const reasons = listed.map((r) => r.reason);
  assert.ok(reasons.length > 0, 'the list names the reasons');
  assert.equal(new Set(reasons).size, reasons.length, 'a reason is listed twice');

  await t.test("extraction_options.h's skip_reason constants", () => {
    const header = read('src/archive/extraction_options.h');
    const block = /namespace skip_reason \{([\s\S]*?)\}\s*\/\/ namespace skip_reason/.exec(header);
    assert.ok(block, 'namespace skip_reason not found');
    const declared = [...block[1].matchAll(/inline constexpr const char (k\w+)\[\] = "([^"]*)";/g)];
    assert.deepEqual(
      declared.map(([, constant, reason]) => `${constant}=${reason}`),
      listed.map((r) => `${r.constant}=${r.reason}`),
    );
  });

  await t.test("lib/promises.d.ts's SkipReason union", () => {
    const union = /export type SkipReason =([^;]*);/.exec(read('lib/promises.d.ts'));
    assert.ok(union, 'SkipReason not found');
    assert.deepEqual([...union[1].matchAll(/'([^']*)'/g)].map((m) => m[1]), reasons);
  });

  await t.test("docs/api.md's table of reasons, row for row", () => {
    const api = read('docs/api.md');
    const start = api.indexOf('| reason | the entry |');
    assert.notEqual(start, -1, 'the table of reasons not found');
    const rows = api
      .slice(start)
      .split('\n')
      .slice(2)
      .map((line) => line.trim());
    const table = rows.slice(0, rows.findIndex((line) => !line.startsWith('|')));
    assert.deepEqual(
      table,
      listed.map((r) => `| \`${r.reason}\` | ${r.meaning} |`),
    );
  });
});

test("configure and the native extraction take the same most threads", async () => {
  const most = exportsObject.i[Symbol.for('addon.mostThreads')];
  assert.ok(Number.isInteger(most) && most > 1, `the module's bound: ${most}`);
  const extractNative = exportsObject.i[Symbol.for('addon.extract')];
  const zip = path.join(scratch, 'two.zip');
  fs.writeFileSync(zip, makeZip([
    { name: 'a.txt', data: 'a' },
    { name: 'b/c.txt', data: 'c' },
  ]));
  const before = promises.configure();
  try {
    assert.equal(promises.configure({ extractThreads: most }).extractThreads, most);
    const report = extractNative(zip, freshFolder(), '', { threads: most });
    assert.deepEqual(report.written, ['a.txt', 'b/c.txt']);
    assert.throws(() => promises.configure({ extractThreads: most + 1 }), {
      name: 'RangeError',
      code: 'ERR_OUT_OF_RANGE',
      message: `extractThreads must be an integer from 1 to ${most}, got ${most + 1}`,
    });
    assert.throws(() => extractNative(zip, freshFolder(), '', { threads: most + 1 }), {
      code: 'ERR_ADDON_ARGUMENTS',
      message: 'Wrong extraction option: threads',
    });
  } finally {
    promises.configure(before);
  }
});

// What `run` throws, as the fields a caller tells errors by; null if nothing.
function thrownBy(run) {
  try {
    run();
  } catch (error) {
    return { class: error.constructor.name, code: error.code, message: error.message };
  }
  return null;
}

test('the argument errors are those of the export, rejected without calling it', async (t) => {
  const cases = [
    // [promise form, its synchronous export, arguments]
    ['extract', 'u', []],
    ['extract', 'u', ['p.zip', 'out']],
    ['extract', 'u', ['p.zip', 'out', 'pw', 'extra']],
    ['extract', 'u', ['p.zip', 'out', 5]],
    ['extract', 'u', [new String('p.zip'), 'out', 'pw']],
    ['extractWithKey', 'e', ['p.zip']],
    ['extractWithKey', 'e', ['p.zip', 7]],
    ['decode', 'd', []],
    ['decode', 'd', ['payload']],
    ['decode', 'd', [new DataView(new ArrayBuffer(4))]],
    ['decode', 'd', [new Uint16Array(0)]],
    ['decode', 'd', [Buffer.alloc(1)]],
  ];
  const originals = { u: exportsObject.u, e: exportsObject.e, d: exportsObject.d };
  const called = [];
  for (const name of Object.keys(originals)) {
    exportsObject[name] = (...args) => {
      called.push(name);
      return originals[name](...args);
    };
  }
  t.after(() => Object.assign(exportsObject, originals));
  for (const [form, exportName, args] of cases) {
    const expected = thrownBy(() => originals[exportName](...args));
    const shown = args.map((arg) => typeof arg).join(', ');
    await t.test(`${form}(${shown}): ${expected?.message}`, async () => {
      assert.notEqual(expected, null, `${exportName} refuses these arguments`);
      called.length = 0;
      let promise;
      assert.equal(thrownBy(() => (promise = promises[form](...args))), null, 'no throw');
      const rejected = await promise.then(() => null, (error) => thrownBy(() => {
        throw error;
      }));
      assert.deepEqual(rejected, expected);
      assert.deepEqual(called, [], 'no synchronous export was called');
    });
  }
});
