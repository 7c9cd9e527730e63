// The promise forms' worker pool: workers made on first use and reused,
// replaced when they die, ended when idle; stopped calls and errors that
// cross from a worker.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { once } = require('node:events');
const { Pool } = require('../../lib/promises/pool');
const {
  workerFile,
  promiseOutcome,
  promiseFixtures,
} = require('./support/promise-fixtures');

const { freshFolder, ...packages } = promiseFixtures(test, 'promises-pool');
const slow = packages.slow();
const quick = packages.quick();

test('the pool: workers made on first use, reused, at most maxWorkers; a worker that dies is ' +
  'replaced', async () => {
  const pool = new Pool(workerFile, 2);
  assert.equal(pool.workers.length, 0);
  const extract = (folder) => pool.run({ op: 'u', args: [quick, folder, ''], lane: folder });
  await Promise.all([1, 2, 3, 4].map(() => extract(path.join(freshFolder(), 'out'))));
  const threads = pool.workers.map((slot) => slot.worker.threadId);
  assert.equal(threads.length, 2);
  await extract(path.join(freshFolder(), 'out'));
  assert.deepEqual(
    pool.workers.map((slot) => slot.worker.threadId),
    threads,
    'reused',
  );

  // One worker exits in the middle of a call while the other extracts.
  const folder = path.join(freshFolder(), 'out');
  const [died, extracted] = await Promise.allSettled([
    pool.run({ op: '__exit', args: [3] }),
    extract(folder),
  ]);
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

test('the pool: a worker ends once it is idle for its idle time, never while it runs a ' +
  'call', async () => {
  const pool = new Pool(workerFile, 1, { idleMs: 1 });
  const folder = path.join(freshFolder(), 'out');
  const extract = (file) => pool.run({ op: 'u', args: [file, folder, ''], lane: folder });
  // Queued on one lane: each call starts the moment the one before answers,
  // on the worker that answered, and runs far past the idle time.
  assert.deepEqual(await Promise.all([extract(slow), extract(slow), extract(quick)]), [
    true,
    true,
    true,
  ]);
  assert.equal(pool.workers.length, 1);
  const [slot] = pool.workers;
  await exitOf(slot.worker);
  assert.equal(pool.workers.length, 0);
  assert.equal(await extract(quick), true, 'a new worker is made for the next call');
  assert.notEqual(pool.workers[0].worker, slot.worker);
  await exitOf(pool.workers[0].worker);
});

test('the pool: a stopped call rejects with the stop, unless its result stands and it answered ' +
  'with one', async () => {
  const pool = new Pool(workerFile, 1);
  for (const resultStands of [false, true]) {
    const flag = new Int32Array(new SharedArrayBuffer(4));
    const controller = new AbortController();
    const { value, error } = await promiseOutcome(() =>
      pool.run({
        op: '__untilStopped',
        args: [flag],
        abortFlag: flag,
        signal: controller.signal,
        resultStands,
        onProgress: () => controller.abort('late'),
      }),
    );
    assert.equal(flag[0], 1, 'the call was stopped while it ran');
    if (resultStands) assert.equal(value, 'answered');
    else assert.equal(error?.code, 'ABORT_ERR');
  }
});

test('errors cross from the worker as data', async () => {
  const pool = new Pool(workerFile, 1);
  const thrown = [
    // [description, thrown in the worker, own properties added there, what the calling thread sees]
    [
      'a TypeError with code and result code',
      new TypeError('with a code'),
      { code: 'ERR_X', resultCode: -103 },
      { class: 'TypeError', message: 'with a code', code: 'ERR_X', resultCode: -103 },
    ],
    [
      'a RangeError',
      new RangeError('range'),
      {},
      { class: 'RangeError', message: 'range', code: undefined, resultCode: undefined },
    ],
    [
      'an Error of another name',
      new Error('named'),
      { name: 'OwnError' },
      {
        class: 'Error',
        message: 'named',
        code: undefined,
        resultCode: undefined,
        name: 'OwnError',
      },
    ],
    ['a string', 'text', undefined, { thrown: 'text' }],
    ['a number', 7, undefined, { thrown: 7 }],
    ['undefined', undefined, undefined, { thrown: undefined }],
    ['an object', { a: 1 }, undefined, { thrown: { a: 1 } }],
  ];
  for (const [description, value, properties, expected] of thrown) {
    const outcome = await promiseOutcome(() =>
      pool.run({ op: '__throw', args: [value, properties] }),
    );
    if (expected.name !== undefined) {
      assert.equal(outcome.raw.name, expected.name, description);
      delete expected.name;
    }
    assert.deepEqual(outcome.error, expected, description);
  }
  await pool.workers[0].worker.terminate();
});
