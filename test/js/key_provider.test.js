'use strict';

// The key provider, seen through d, which calls it once per payload. The
// decodes in this file print their "4444:" lines into the test output; the
// lines themselves are checked in payload.test.js.

const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { addon, addonPath } = require('./support/module');
const { makePayload } = require('./support/payloads');

const text = 'provider test text';
const payload = makePayload(text);
const INVALID_ARGUMENT = { name: 'Error', message: 'Invalid argument' };
const STRING_EXPECTED = { name: 'TypeError', message: 'A string was expected' };

function recorder(result = 'key') {
  const calls = [];
  function provider(...args) {
    calls.push({ receiver: this, args });
    return result;
  }
  return { provider, calls };
}

function assertError(call, expected) {
  assert.throws(call, (error) => {
    assert.deepEqual({ name: error.constructor.name, message: error.message }, expected);
    return true;
  });
}

test('i registers a provider that d calls once per call, with no arguments and this ' +
  'undefined', () => {
  const { provider, calls } = recorder();
  assert.equal(addon.i(provider), undefined);
  assert.equal(calls.length, 0, 'registering does not call it');
  for (let n = 1; n <= 3; n++) {
    assert.equal(addon.d(payload), text);
    assert.equal(calls.length, n);
  }
  for (const call of calls) assert.deepEqual(call, { receiver: undefined, args: [] });
});

test('registering again replaces the provider; arguments after the first are ' +
  'ignored', async (t) => {
  const first = recorder();
  const second = recorder();
  await t.test('i(f) then i(g) calls only g', () => {
    addon.i(first.provider);
    addon.i(second.provider);
    addon.d(payload);
    assert.equal(first.calls.length, 0);
    assert.equal(second.calls.length, 1);
  });
  await t.test('i(f, x) registers f', () => {
    const third = recorder();
    assert.equal(addon.i(third.provider, second.provider), undefined);
    addon.d(payload);
    assert.equal(third.calls.length, 1);
    assert.equal(second.calls.length, 1);
  });
});

test('a value the host cannot reference is refused and the previous provider stays', async (t) => {
  const kept = recorder();
  addon.i(kept.provider);
  const refused = [
    ['no argument', () => addon.i()],
    ['undefined', () => addon.i(undefined)],
    ['null', () => addon.i(null)],
    ['a number', () => addon.i(42)],
    ['a string', () => addon.i('key')],
  ];
  for (const [description, call] of refused) {
    await t.test(description, () => {
      assertError(call, INVALID_ARGUMENT);
      const before = kept.calls.length;
      assert.equal(addon.d(payload), text);
      assert.equal(kept.calls.length, before + 1);
    });
  }
});

test('i({}) is accepted; d then fails with the host error and decodes nothing', () => {
  assert.equal(addon.i({}), undefined);
  assertError(() => addon.d(payload), INVALID_ARGUMENT);
  assertError(() => addon.d(payload), INVALID_ARGUMENT); // the slot is unchanged
});

test("the provider's exception reaches the script unchanged", async (t) => {
  const thrown = [
    ['an Error', new Error('provider failed')],
    ['a TypeError', new TypeError('A string was expected')],
    ['a string', 'a thrown string'],
    ['a number', 7],
    ['undefined', undefined],
  ];
  for (const [description, value] of thrown) {
    await t.test(description, () => {
      addon.i(() => {
        throw value;
      });
      assert.throws(
        () => addon.d(payload),
        (error) => error === value,
      );
      if (value instanceof Error)
        assert.deepEqual(Object.keys(value), [], 'nothing is added to it');
    });
  }
});

test('the provider must answer a string, whose value does not matter', async (t) => {
  const answers = [
    ['a number', 5],
    ['a String object', new String('key')],
    ['undefined', undefined],
    ['a Buffer', Buffer.from('key')],
  ];
  for (const [description, answer] of answers) {
    await t.test(description, () => {
      addon.i(() => answer);
      assertError(() => addon.d(payload), STRING_EXPECTED);
    });
  }
  await t.test('any string gives the same text', () => {
    for (const answer of ['', 'another key', 'ключ\0']) {
      addon.i(() => answer);
      assert.equal(addon.d(payload), text);
    }
  });
});

test('a provider that registers another while it runs', () => {
  const next = recorder();
  let calls = 0;
  addon.i(() => {
    calls++;
    addon.i(next.provider);
    return 'key';
  });
  assert.equal(addon.d(payload), text, 'the running call still uses its result');
  assert.equal(addon.d(payload), text);
  assert.deepEqual([calls, next.calls.length], [1, 1]);
});

test('the body is copied before the provider runs', () => {
  const buffer = Buffer.from(payload);
  addon.i(() => {
    buffer.fill(0);
    return 'key';
  });
  assert.equal(addon.d(buffer), text);
});

// Runs `source` in a fresh node process; `addonPath` and `payloadsPath` are
// in scope, and fd 3 takes the script's report.
function runChild(source, nodeArgs = []) {
  const prelude = `const addonPath = ${JSON.stringify(addonPath)};
    const payloadsPath = ${JSON.stringify(path.join(__dirname, 'support', 'payloads.js'))};
    const report = (value) => require('node:fs').writeSync(3, JSON.stringify(value));\n`;
  const child = spawnSync(process.execPath, [...nodeArgs, '-e', prelude + source], {
    stdio: ['ignore', 'pipe', 'pipe', 'pipe'],
    timeout: 30_000,
  });
  const reported = child.output[3].toString();
  return {
    status: child.status,
    signal: child.signal,
    stderr: child.stderr.toString(),
    report: reported ? JSON.parse(reported) : undefined,
  };
}

test('the reference is strong, and a replaced provider can be collected', () => {
  const child = runChild(
    `const addon = require(addonPath);
    const { makePayload } = require(payloadsPath);
    let replaced = () => 'first';
    const replacedRef = new WeakRef(replaced);
    addon.i(replaced);
    replaced = null;
    addon.i(() => 'only the module holds this one');
    setImmediate(() => {
      gc();
      report({
        decoded: addon.d(makePayload('kept alive')),
        replacedCollected: replacedRef.deref() === undefined,
      });
    });`,
    ['--expose-gc'],
  );
  assert.equal(child.status, 0, child.stderr);
  assert.deepEqual(child.report, { decoded: 'kept alive', replacedCollected: true });
});

test("a worker registers its own provider while the main thread's stays", () => {
  const child = runChild(`
    const { Worker } = require('node:worker_threads');
    const addon = require(addonPath);
    const { makePayload } = require(payloadsPath);
    const payload = makePayload('shared text');
    const seen = [];
    addon.i(() => { seen.push('main'); return 'main key'; });
    const worker = new Worker(
      \`const { parentPort, workerData } = require('node:worker_threads');
      const addon = require(workerData.addonPath);
      const seen = [];
      addon.i(() => { seen.push('worker'); return 'worker key'; });
      parentPort.once('message', () => {
        const text = addon.d(Buffer.from(workerData.payload));
        parentPort.postMessage({ text, seen });
      });
      parentPort.postMessage('registered');\`,
      { eval: true, workerData: { addonPath, payload } },
    );
    const results = {};
    worker.on('message', (message) => {
      if (message === 'registered') {
        results.mainWhileWorkerRegistered = addon.d(payload);
        worker.postMessage('decode');
      } else {
        results.worker = message;
      }
    });
    worker.on('exit', (code) => {
      results.workerExit = code;
      results.mainAfterWorkerExit = addon.d(payload);
      results.mainSeen = seen;
      report(results);
    });`);
  assert.equal(child.status, 0, child.stderr);
  assert.deepEqual(child.report, {
    mainWhileWorkerRegistered: 'shared text',
    worker: { text: 'shared text', seen: ['worker'] },
    workerExit: 0,
    mainAfterWorkerExit: 'shared text',
    mainSeen: ['main', 'main'],
  });
});

test('the process exits cleanly after providers were registered', async (t) => {
  const endings = [
    ['at the end of the script', 'addon.i(() => "a"); addon.i(() => "b"); addon.d(payload);'],
    ['by process.exit', 'addon.i(() => "a"); addon.d(payload); process.exit(0);'],
    [
      'with the provider as the only holder of a closure',
      '{ const big = new Array(1e5).fill(1); addon.i(() => String(big.length)); }',
    ],
    [
      'after a worker registered and was terminated',
      `const { Worker } = require('node:worker_threads');
      addon.i(() => 'main');
      const worker = new Worker(\`require(\${JSON.stringify(addonPath)}).i(() => 'w');
        require('node:worker_threads').parentPort.postMessage(1);\`, { eval: true });
      worker.once('message', () => worker.terminate());`,
    ],
  ];
  for (const [description, body] of endings) {
    await t.test(description, () => {
      const child = runChild(
        `const addon = require(addonPath);
        const payload = require(payloadsPath).makePayload('bye');
        ${body}`,
      );
      assert.deepEqual(
        { status: child.status, signal: child.signal, stderr: child.stderr },
        { status: 0, signal: null, stderr: '' },
      );
    });
  }
});
