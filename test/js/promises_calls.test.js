// How the promise forms' calls run: off the calling thread, in call order
// per folder, stopped by an abort signal, refused or trimmed by limits,
// with a report of what was skipped and progress on the calling thread.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { addon } = require('./support/module');
const { tree, temporaries } = require('./support/extraction-helpers');
const promises = require('../../lib/promises');
const {
  promiseOutcome,
  key,
  contentsReport,
  reportOf,
  thrownError,
  good,
  promiseFixtures,
  slowReport,
} = require('./support/promise-fixtures');

const {
  freshFolder,
  writePackage,
  withPassword,
  withKey,
  ...packages
} = promiseFixtures(test, 'promises-calls');
const slow = packages.slow();
const quick = packages.quick();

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
    await assert.rejects(
      promises.extractWithKey(withKey, folder, { signal: controller.signal }),
      isAbort(controller.signal.reason),
    );
    await assert.rejects(
      promises.decode(good, { signal: controller.signal }),
      isAbort(controller.signal.reason),
    );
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
    await t.test(
      `${description} stops a running call at the next entry; the next call on its folder waits`,
      async () => {
        const folder = path.join(freshFolder(), 'out');
        const controller = new AbortController();
        const settled = [];
        const first = promises
          .extract(slow, folder, '', {
            signal: controller.signal,
            onProgress: stopperFor(controller),
          })
          .catch((error) => {
            settled.push('first');
            throw error;
          });
        const second = promises
          .extract(quick, folder, '')
          .then((value) => (settled.push('second'), value));
        await assert.rejects(first, isReason);
        // Every name in the folder with its size, but those of the second
        // call, which may have started by now (its temporary files too). A
        // call stopped at its first report has not made the folder yet, and
        // the second call may not have either.
        const sizes = () =>
          Object.fromEntries(
            (fs.existsSync(folder) ? fs.readdirSync(folder, { recursive: true }) : [])
              .filter(
                (name) => name !== 'last.txt' && name !== 'quick.txt' && !name.startsWith('.~'),
              )
              .map((name) => [name, fs.statSync(path.join(folder, name)).size]),
          );
        const atRejection = sizes();
        const written = Object.keys(atRejection).filter((name) => name.endsWith('.bin'));
        assert.ok(written.length < 8, `stopped before the end (${written.length} of 8 written)`);
        for (const name of written) assert.equal(atRejection[name], 4 << 20, `${name} whole`);
        assert.deepEqual(await second, reportOf('last.txt', 'quick.txt'));
        assert.deepEqual(settled, ['first', 'second']);
        assert.deepEqual(temporaries(folder), []);
        assert.equal(
          fs.readFileSync(path.join(folder, 'last.txt'), 'utf8'),
          'quick',
          "the first call's last entry never came",
        );
        assert.deepEqual(
          sizes(),
          atRejection,
          'nothing of the first call written after it settled',
        );
      },
    );
  }

  await t.test('a queued call that is aborted never runs', async () => {
    const folder = path.join(freshFolder(), 'out');
    const controller = new AbortController();
    const running = promises.extract(slow, folder, '');
    const queued = promises.extract(quick, folder, '', { signal: controller.signal });
    controller.abort();
    await assert.rejects(queued, isAbort(controller.signal.reason));
    assert.deepEqual(await running, slowReport);
    // The lane is free again.
    assert.deepEqual(await promises.extract(withPassword, folder, 'secret'), contentsReport);
    assert.equal(fs.existsSync(path.join(folder, 'quick.txt')), false);
  });

  await t.test('a signal aborted by the provider itself', async () => {
    const controller = new AbortController();
    addon.i(() => (controller.abort(), key));
    const folder = path.join(freshFolder(), 'out');
    await assert.rejects(
      promises.extractWithKey(withKey, folder, { signal: controller.signal }),
      isAbort(controller.signal.reason),
    );
    assert.equal(fs.existsSync(folder), false);
  });

  await t.test('a signal that is no AbortSignal', async () => {
    await assert.rejects(promises.extract(quick, freshFolder(), '', { signal: {} }), {
      name: 'TypeError',
      code: 'ERR_INVALID_ARG_TYPE',
    });
  });
});

test('limits: a package over bytes or entries is refused before anything is written; a deeper ' +
  'entry is skipped', async (t) => {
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
    message: `The package exceeds the ${limit} limit: it declares ${declared}, at most ` +
      `${allowed} allowed`,
    resultCode: undefined,
  });
  // [description, limits, the report or the error]
  const cases = [
    ['bytes one short', { bytes: 29 }, { error: refused('bytes', 30, 29) }],
    ['bytes just enough', { bytes: 30 }, { value: all }],
    ['entries one short (folders count)', { entries: 2 }, { error: refused('entries', 3, 2) }],
    ['entries just enough, every limit given', { entries: 3, bytes: 30, depth: 2 }, { value: all }],
    [
      'depth 1',
      { depth: 1 },
      {
        value: {
          written: ['a.txt', 'folder/'],
          skipped: [{ name: 'd1/d2/b.txt', reason: 'depth' }],
        },
      },
    ],
    [
      'depth 0',
      { depth: 0 },
      {
        value: {
          written: ['a.txt'],
          skipped: [
            { name: 'd1/d2/b.txt', reason: 'depth' },
            { name: 'folder/', reason: 'depth' },
          ],
        },
      },
    ],
    ['no limits', {}, { value: all }],
  ];
  for (const [description, limits, expected] of cases) {
    await t.test(description, async () => {
      const folder = path.join(freshFolder(), 'out');
      const outcome = await promiseOutcome(() => promises.extract(limited, folder, '', { limits }));
      assert.deepEqual(
        { value: outcome.value, error: outcome.error },
        { value: undefined, error: undefined, ...expected },
      );
      if (expected.error) assert.equal(fs.existsSync(folder), false, 'nothing written');
      else
        assert.deepEqual(
          Object.keys(tree(folder))
            .filter((name) => !name.endsWith('/'))
            .sort(),
          expected.value.written.filter((name) => !name.endsWith('/')).sort(),
        );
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
    skipped: entries
      .filter(([, reason]) => reason !== null)
      .map(([name, reason]) => ({ name: shown(name), reason })),
  });
  assert.ok(report.written.includes('b\ufffd.t'));
});

test('onProgress: on the calling thread, first with the totals, last with everything ' +
  'done', async () => {
  const many = writePackage(
    'many.zip',
    Array.from({ length: 40 }, (_, n) => ({ name: `f${n}.txt`, data: 'z'.repeat(n) })),
  );
  const seen = [];
  const { threadId } = require('node:worker_threads');
  const report = await promises.extract(many, path.join(freshFolder(), 'out'), '', {
    onProgress: (progress) =>
      seen.push({ ...progress, threadId: require('node:worker_threads').threadId }),
  });
  assert.equal(report.written.length, 40);
  const bytesTotal = (39 * 40) / 2;
  assert.deepEqual(seen[0], { entries: 0, entriesTotal: 40, bytes: 0, bytesTotal, threadId });
  assert.deepEqual(seen.at(-1), {
    entries: 40,
    entriesTotal: 40,
    bytes: bytesTotal,
    bytesTotal,
    threadId,
  });
  for (const [n, progress] of seen.entries()) {
    if (n > 0)
      assert.ok(
        progress.entries >= seen[n - 1].entries && progress.bytes >= seen[n - 1].bytes,
        'never backwards',
      );
  }
});
