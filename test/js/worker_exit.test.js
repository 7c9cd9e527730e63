'use strict';

// A worker that is terminated, or that exits, in the middle of any export
// ends that worker only: the process and its other threads carry on. Each
// case runs a worker that says when it is about to enter its loop (or its key
// provider has started), terminates it at a random moment soon after, twenty
// times over, and then shows that the main thread still works and that the
// process exits on its own with status 0.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { addonPath, settings } = require('./support/module');
const { makePayload } = require('./support/payloads');
const { makeZip } = require('./support/zip-fixture');

const ROUNDS = 20;

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-worker-exit-'));
test.after(() => fs.rmSync(scratch, { recursive: true, force: true }));

// Text that deflates poorly enough to take many 32 KiB passes in d, and many
// inflate windows per entry in u.
function noise(length, seed) {
  const bytes = Buffer.alloc(length);
  let state = seed;
  for (let i = 0; i < length; i++) {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    bytes[i] = 97 + ((state >>> 16) % 16);
  }
  return bytes;
}

const key = 'worker key';
const password = settings.PackagePasswordPart1 + settings.PackagePasswordPart2 + key;
const packageFile = path.join(scratch, 'package.zip');
fs.writeFileSync(
  packageFile,
  makeZip(
    Array.from({ length: 6 }, (_, i) => ({
      name: `f${i}.txt`,
      data: noise(1 << 20, i + 1),
      password,
    })),
  ),
);

const payloadFile = path.join(scratch, 'payload.bin');
fs.writeFileSync(payloadFile, makePayload('short text'));
const bigPayloadFile = path.join(scratch, 'big-payload.bin');
fs.writeFileSync(bigPayloadFile, makePayload(noise(4 << 20, 99)));

const fixtures = { addonPath, packageFile, password, key, scratch, payloadFile, bigPayloadFile };

// [moment, worker body, whether the worker ends by itself]. In the body, `m`
// is the module, `ready()` tells the main thread to pick its moment, and
// `fresh()` names a new target folder.
const moments = [
  [
    'the success path',
    `ready(); for (;;) { m.pwd('text'); m.h('https://example.test/'); m.g('u', 'id', true, 't', ` +
      `1, 2, 'c'); }`,
  ],
  [
    'the error path',
    `ready(); for (;;) { for (const call of [() => m.pwd(5), () => m.g(1), () => ` +
      `m.d(Buffer.alloc(1)), () => m.d(Buffer.alloc(3)), () => m.u(f.scratch, fresh(), 'x')]) { ` +
        `try { call(); } catch {} } }`,
  ],
  ['the key provider of d', `m.i(() => { ready(); for (;;); }); m.d(payload);`],
  ['the key provider of e', `m.i(() => { ready(); for (;;); }); m.e(f.packageFile, fresh());`],
  [
    'a key provider that throws',
    `m.i(() => { throw new Error('no key'); }); ready(); for (;;) { try { m.d(payload); } catch ` +
      `{} try { m.e(f.packageFile, fresh()); } catch {} }`,
  ],
  ['the passes of d', `m.i(() => f.key); ready(); for (;;) m.d(bigPayload);`],
  ['a long u', `ready(); for (;;) m.u(f.packageFile, fresh(), f.password);`],
  [
    'process.exit in the key provider of d',
    `m.i(() => { ready(); process.exit(3); }); m.d(payload);`,
    true,
  ],
  [
    'process.exit in the key provider of e',
    `m.i(() => { ready(); process.exit(3); }); m.e(f.packageFile, fresh());`,
    true,
  ],
];

const workerPrelude = `
  const { parentPort, workerData: f } = require('node:worker_threads');
  const fs = require('node:fs');
  const path = require('node:path');
  const m = require(f.addonPath);
  const payload = fs.readFileSync(f.payloadFile);
  const bigPayload = fs.readFileSync(f.bigPayloadFile);
  const ready = () => parentPort.postMessage('ready');
  let folders = 0;
  const fresh = () => path.join(f.scratch, 'w' + f.id + '-' + ++folders);
`;

// The child runs every moment ROUNDS times, a few workers at a time, then
// uses the module on its main thread and reports how each worker ended.
const childSource = `
  const { Worker } = require('node:worker_threads');
  const { fixtures, moments, rounds, workerPrelude } = JSON.parse(process.argv[1]);
  const m = require(fixtures.addonPath);
  let ids = 0;

  function once(body, endsItself) {
    return new Promise((resolve, reject) => {
      const worker = new Worker(workerPrelude + body, {
        eval: true,
        workerData: { ...fixtures, id: ++ids },
        stdout: true,
      });
      worker.stdout.resume();
      worker.on('error', reject);
      worker.on('exit', resolve);
      worker.once('message', () => {
        if (!endsItself) setTimeout(() => worker.terminate(), Math.random() * 8);
      });
    });
  }

  (async () => {
    const exits = {};
    for (const [moment, body, endsItself] of moments) {
      const codes = [];
      for (let started = 0; started < rounds; started += 4) {
        const batch = Array.from({ length: Math.min(4, rounds - started) }, () =>
          once(body, endsItself),
        );
        codes.push(...(await Promise.all(batch)));
      }
      exits[moment] = [...new Set(codes)];
    }
    m.i(() => 'main key');
    const alive = {
      pwd: m.pwd('still here'),
      d: m.d(require('node:fs').readFileSync(fixtures.payloadFile)),
    };
    require('node:fs').writeSync(3, JSON.stringify({ exits, alive }));
  })();
`;

test('a worker that ends in the middle of an export ends alone', () => {
  const child = spawnSync(
    process.execPath,
    ['-e', childSource, JSON.stringify({ fixtures, moments, rounds: ROUNDS, workerPrelude })],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'], timeout: 240_000 },
  );
  assert.equal(child.error, undefined);
  const stderr = child.stderr.toString();
  assert.deepEqual(
    { status: child.status, signal: child.signal },
    { status: 0, signal: null },
    stderr,
  );
  const { exits, alive } = JSON.parse(child.output[3].toString());
  const expected = Object.fromEntries(
    moments.map(([moment, , endsItself]) => [moment, [endsItself ? 3 : 1]]),
  );
  assert.deepEqual(exits, expected);
  assert.deepEqual(alive, {
    pwd: `${settings.CredentialPrefix}${Buffer.from('still here').toString('base64')}`,
    d: 'short text',
  });
  assert.doesNotMatch(stderr, /FATAL|terminate called|Napi::Error/);
});
