// The promise forms' settings and the process around them: configure, the
// options' strict checks, a process that exits once its work is done,
// decodes that stop between passes and write nothing to standard output,
// and the package's own names for the module.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const util = require('node:util');
const { spawnSync } = require('node:child_process');
const { Worker } = require('node:worker_threads');
const { addon, root } = require('./support/module');
const promises = require('../../lib/promises');
const {
  key,
  good,
  promiseFixtures,
  slowReport,
} = require('./support/promise-fixtures');

const {
  freshFolder,
  withPassword,
  withKey,
  ...packages
} = promiseFixtures(test, 'promises-options');
const slow = packages.slow();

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
    assert.equal(
      promises.configure({ extractThreads: 1, maxWorkers: undefined }).extractThreads,
      1,
    );
  });
});

test('options are checked strictly: unknown keys, wrong types, values out of range', async (t) => {
  const typeError = (option) => ({
    name: 'TypeError',
    code: 'ERR_INVALID_ARG_TYPE',
    message: new RegExp(`^The "${option.replace('.', '\\.')}" option must be`),
  });
  const unknown = (option) => ({
    name: 'TypeError',
    code: 'ERR_ADDON_OPTION',
    message: `Unknown option "${option}"`,
  });
  const range = (option) => ({
    name: 'RangeError',
    code: 'ERR_OUT_OF_RANGE',
    message: new RegExp(`^${option.replace('.', '\\.')} must be`),
  });
  const forms = {
    extract: (options) =>
      promises.extract(withPassword, path.join(freshFolder(), 'out'), 'secret', options),
    extractWithKey: (options) =>
      promises.extractWithKey(withKey, path.join(freshFolder(), 'out'), options),
    decode: (options) => promises.decode(good, options),
    configure: async (options) => promises.configure(options),
  };
  const everyExtract = (options, expected) => [
    ['extract', options, expected],
    ['extractWithKey', options, expected],
  ];
  const cases = [
    // [form, options, the error]
    ...everyExtract({ foo: 1 }, unknown('foo')),
    ...everyExtract({ limits: { depth: 3, deep: 1 } }, unknown('limits.deep')),
    ...everyExtract({ limits: { depth: '3' } }, typeError('limits.depth')),
    ...everyExtract({ limits: { bytes: null } }, typeError('limits.bytes')),
    ...everyExtract({ limits: 5 }, typeError('limits')),
    ...everyExtract({ onProgress: 5 }, typeError('onProgress')),
    ...everyExtract({ signal: {} }, typeError('signal')),
    ...[-1, 1.5, 2 ** 53, NaN, Infinity].flatMap((bytes) =>
      everyExtract({ limits: { bytes } }, range('limits.bytes')),
    ),
    // No object: a fourth argument, which u's own argument test refuses.
    [
      'extract',
      5,
      { name: 'TypeError', code: 'ERR_ADDON_ARGUMENTS', message: 'Wrong number of arguments' },
    ],
    ['decode', { signal: 'no' }, typeError('signal')],
    ['decode', { limits: {} }, unknown('limits')],
    ['decode', 'options', typeError('options')],
    ['configure', { workers: 2 }, unknown('workers')],
    ['configure', { maxWorkers: '2' }, typeError('maxWorkers')],
    ['configure', { extractThreads: true }, typeError('extractThreads')],
    ['configure', null, typeError('options')],
    ...[0, -1, 1.5, Infinity, NaN, 65, 1e9].map((maxWorkers) => [
      'configure',
      { maxWorkers },
      range('maxWorkers'),
    ]),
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
  const support = (name) => JSON.stringify(path.join(__dirname, 'support', name));
  const promisesFile = JSON.stringify(path.join(root, 'lib', 'promises.js'));
  const prelude = `const promises = require(${promisesFile});
    const { addon } = require(${support('module.js')});
    const { makePayload } = require(${support('payloads.js')});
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
  assert.deepEqual(
    { status: child.status, signal: child.signal, stderr: child.stderr },
    { status: 0, signal: null, stderr: '' },
  );
  assert.deepEqual(child.report, slowReport);
  assert.equal(fs.readFileSync(path.join(folder, 'last.txt'), 'utf8'), 'slow');
});

// The flag is set as the decoding starts: it stops between two inflate
// passes, part way, and says so, with the passes it made.
test('an abort stops a running decode between passes', async () => {
  const abort = new Int32Array(new SharedArrayBuffer(4));
  const worker = new Worker(path.join(__dirname, 'support', 'decode-abort-worker.js'), {
    workerData: { abort },
  });
  const answer = await new Promise((resolve, reject) => {
    worker.on('message', (message) =>
      message === 'started' ? Atomics.store(abort, 0, 1) : resolve(message),
    );
    worker.on('error', reject);
  });
  await worker.terminate();
  assert.equal(answer.code, 'ERR_ADDON_ABORTED', JSON.stringify(answer));
  assert.equal(answer.message, 'The decoding was aborted');
  assert.ok(
    answer.passes.length < 2048,
    `stopped part way: ${answer.passes.length} passes of 2048`,
  );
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
      report(results.map((r) => r.status === 'fulfilled'
        ? r.value.length
        : r.reason.inflateResults));
    })();`,
  );
  assert.equal(child.status, 0, child.stderr);
  assert.equal(child.stdout, 'before\nafter\n');
  assert.equal(child.report[0], 40 * 32768 + 100);
  assert.deepEqual(child.report[1], [-3]);
  assert.ok(
    child.report[2].length > 2 &&
      child.report[2].slice(0, -1).every((code) => code === 0) &&
      child.report[2].at(-1) === -5,
    String(child.report[2]),
  );
});

test("the package's own names: require('addon/promises') and " +
  "import('addon/promises')", async () => {
  assert.equal(require('addon/promises'), promises);
  const esm = await import('addon/promises');
  assert.deepEqual(Object.keys(esm).sort(), [
    'configure',
    'decode',
    'default',
    'extract',
    'extractWithKey',
  ]);
  for (const name of ['configure', 'decode', 'extract', 'extractWithKey'])
    assert.equal(esm[name], promises[name]);
  assert.equal(esm.default, promises);
});
