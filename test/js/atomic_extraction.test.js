'use strict';

// The promise forms' all-or-nothing extraction (`atomic: 'create' |
// 'replace'`): the target appears or is replaced whole, and a failure, an
// abort, a limit, a crash or a link planted on the way leaves nothing
// behind. Runs against the Linux build and, through ADDON_MODULE, the
// Windows one under Wine.

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { once } = require('node:events');
const { addon } = require('./support/module');
const { makeZip } = require('./support/zip-fixture');
const { scratchSpace, tree } = require('./support/extraction-helpers');
const promises = require('../../lib/promises');

const { root: scratch, freshFolder } = scratchSpace(test, 'atomic');
const windows = process.platform === 'win32';
const nativeExtract = addon.i[Symbol.for('addon.extract')];

function writePackage(name, entries) {
  const file = path.join(scratch, name);
  fs.writeFileSync(file, makeZip(entries));
  return file;
}

const contents = [
  { name: 'top.txt', data: 'top' },
  { name: 'sub/', data: '' },
  { name: 'sub/inner.txt', data: 'inner' },
  { name: 'sub/deeper/last.txt', data: 'last' },
];
const good = writePackage('good.zip', contents);
const goodTree = {
  'top.txt': 'top',
  'sub/': null,
  'sub/inner.txt': 'inner',
  'sub/deeper/': null,
  'sub/deeper/last.txt': 'last',
};
const oldTree = { 'old.txt': 'old', 'keep/': null, 'keep/deep.txt': 'deep' };
// A package whose entries take a while to write (stored, incompressible).
const slow = writePackage('slow.zip', [
  ...Array.from({ length: 8 }, (_, n) => ({
    name: `big/${n}.bin`,
    data: crypto.randomBytes(4 << 20),
    method: 0,
  })),
  { name: 'last.txt', data: 'slow' },
]);

// The target's staging folders, by the fixed part of their names.
function stagingFolders(target) {
  const marker = `.${path.basename(target)}.addon-staging-`;
  return fs.readdirSync(path.dirname(target)).filter((name) => name.startsWith(marker));
}

// A target in a fresh folder; with `old`, a folder holding the old tree.
function targetIn(old) {
  const target = path.join(freshFolder(), 'app');
  if (old) {
    fs.mkdirSync(path.join(target, 'keep'), { recursive: true });
    fs.writeFileSync(path.join(target, 'old.txt'), 'old');
    fs.writeFileSync(path.join(target, 'keep', 'deep.txt'), 'deep');
  }
  return target;
}

function assertUnchanged(target, old) {
  assert.deepEqual(tree(target), old ? oldTree : {});
  assert.equal(fs.existsSync(target), Boolean(old));
  assert.deepEqual(stagingFolders(target), []);
}

const modes = [
  ['create', false],
  ['replace', true],
  ['replace', false],
];

test('the package appears whole at the target, and replaces an old folder whole', async (t) => {
  for (const [atomic, old] of modes) {
    await t.test(`${atomic}${old ? ' over an old folder' : ''}`, async () => {
      const target = targetIn(old);
      const report = await promises.extract(good, target, '', { atomic });
      assert.deepEqual(report.written, contents.map((entry) => entry.name));
      assert.deepEqual(report.skipped, []);
      assert.equal('oldTreeRemovalMs' in report, atomic === 'replace');
      if (atomic === 'replace') assert.ok(report.oldTreeRemovalMs >= 0);
      assert.deepEqual(tree(target), goodTree);
      assert.deepEqual(stagingFolders(target), []);
    });
  }
});

test('the report, the skipped entries and the progress are those of a plain extract, on one ' +
  'thread or several', async () => {
  const mixed = writePackage('mixed.zip', [
    ...contents,
    { name: '../escape.txt', data: 'out' },
    { name: 'a/b/c/deep.txt', data: 'deep' },
    ...Array.from({ length: 40 }, (_, n) => ({ name: `many/${n}.txt`, data: `file ${n}` })),
  ]);
  const { extractThreads } = promises.configure();
  try {
    for (const threads of [1, 4]) {
      promises.configure({ extractThreads: threads });
      const outcome = async (options) => {
        const target = targetIn(false);
        let last;
        const report = await promises.extract(mixed, target, '', {
          limits: { depth: 2 },
          onProgress: (progress) => (last = progress),
          ...options,
        });
        return { written: report.written, skipped: report.skipped, last, files: tree(target) };
      };
      const plain = await outcome({});
      assert.deepEqual(
        plain.skipped.map(({ reason }) => reason),
        ['traversal', 'depth'],
      );
      for (const atomic of ['create', 'replace'])
        assert.deepEqual(await outcome({ atomic }), plain, `${atomic}, ${threads} threads`);
    }
  } finally {
    promises.configure({ extractThreads });
  }
});

test(
  'the staging folder is private while it is written and gets its final mode last',
  { skip: windows && 'POSIX modes' },
  () => {
    for (const old of [false, true]) {
      const target = targetIn(old);
      const probe = path.join(freshFolder(), 'probe');
      fs.mkdirSync(probe);
      if (old) fs.chmodSync(target, 0o750);
      const expected = old ? 0o750 : fs.statSync(probe).mode & 0o7777;
      const seen = [];
      nativeExtract(good, target, '', {
        atomic: old ? 'replace' : 'create',
        onProgress: () => {
          for (const name of stagingFolders(target))
            seen.push(fs.statSync(path.join(path.dirname(target), name)).mode & 0o7777);
        },
      });
      assert.ok(seen.length > 0);
      assert.ok(
        seen.every((mode) => mode === 0o700),
        seen.map((mode) => mode.toString(8)).join(),
      );
      assert.equal(fs.statSync(target).mode & 0o7777, expected);
    }
  },
);

test('a failing entry leaves the target as it was and no staging folder', async (t) => {
  const bad = (name) => ({ name, data: 'damaged', crc: 1 });
  const packages = [
    ['the first entry', [bad('first.txt'), ...contents]],
    ['a middle entry', [...contents.slice(0, 2), bad('sub/middle.txt'), ...contents.slice(2)]],
    ['the last entry', [...contents, bad('sub/last.txt')]],
  ];
  for (const [where, entries] of packages) {
    const file = writePackage(`bad-${where.replace(/ /g, '-')}.zip`, entries);
    for (const [atomic, old] of modes) {
      await t.test(`${where}, ${atomic}${old ? ' over an old folder' : ''}`, async () => {
        const target = targetIn(old);
        await assert.rejects(promises.extract(file, target, '', { atomic }), {
          name: 'TypeError',
          code: 'ERR_ADDON_ENTRY_CHECK',
        });
        assertUnchanged(target, old);
      });
    }
  }
});

test('an abort or a limit leaves the target as it was and no staging folder', async (t) => {
  for (const [atomic, old] of modes) {
    await t.test(`an abort mid-run, ${atomic}${old ? ' over an old folder' : ''}`, async () => {
      // The first report comes once the directory is read and the staging
      // folder is made; the walk goes on until the abort reaches it. On a
      // loaded machine the walk may end before the report is delivered: that
      // run must have placed the whole package, and the abort is tried again.
      for (let run = 1; ; run++) {
        const target = targetIn(old);
        const controller = new AbortController();
        const onProgress = () => controller.abort('stop');
        try {
          await promises.extract(slow, target, '', {
            atomic,
            signal: controller.signal,
            onProgress,
          });
        } catch (error) {
          assert.equal(error.name, 'AbortError', error.stack);
          assertUnchanged(target, old);
          return;
        }
        assert.equal(fs.readFileSync(path.join(target, 'last.txt'), 'latin1'), 'slow');
        assert.deepEqual(stagingFolders(target), []);
        assert.ok(run < 5, `the walk ended before the abort in ${run} runs`);
      }
    });
    await t.test(`a limit exceeded, ${atomic}${old ? ' over an old folder' : ''}`, async () => {
      const target = targetIn(old);
      await assert.rejects(promises.extract(good, target, '', { atomic, limits: { entries: 2 } }), {
        code: 'ERR_ADDON_LIMIT',
      });
      assertUnchanged(target, old);
    });
  }
});

test('create refuses a target that exists, before or after the walk', async (t) => {
  await t.test('a folder or a file at the target', async () => {
    const folder = targetIn(true);
    await assert.rejects(promises.extract(good, folder, '', { atomic: 'create' }), {
      name: 'TypeError',
      code: 'ERR_ADDON_TARGET_EXISTS',
    });
    assertUnchanged(folder, true);
    const file = path.join(freshFolder(), 'app');
    fs.writeFileSync(file, 'a file');
    await assert.rejects(promises.extract(good, file, '', { atomic: 'create' }), {
      code: 'ERR_ADDON_TARGET_EXISTS',
    });
    assert.equal(fs.readFileSync(file, 'latin1'), 'a file');
    // replace takes folders only
    await assert.rejects(promises.extract(good, file, '', { atomic: 'replace' }), {
      code: 'ERR_ADDON_TARGET_FOLDER',
    });
    assert.equal(fs.readFileSync(file, 'latin1'), 'a file');
    assert.deepEqual(stagingFolders(file), []);
  });
  await t.test('a folder made by another process while the package is written', () => {
    const target = targetIn(false);
    let made = false;
    const onProgress = () => {
      if (made) return;
      made = true;
      const child = spawnSync(process.execPath, [
        '-e',
        'require("fs").mkdirSync(process.argv[1])',
        target,
      ]);
      assert.equal(child.status, 0, String(child.stderr));
    };
    assert.throws(() => nativeExtract(good, target, '', { atomic: 'create', onProgress }), {
      code: 'ERR_ADDON_TARGET_EXISTS',
    });
    assert.deepEqual(tree(target), {});
    assert.deepEqual(stagingFolders(target), []);
  });
});

test('the atomic option takes "create" or "replace" only', async () => {
  for (const [atomic, code] of [
    ['yes', 'ERR_INVALID_ARG_VALUE'],
    ['Create', 'ERR_INVALID_ARG_VALUE'],
    [true, 'ERR_INVALID_ARG_TYPE'],
    [1, 'ERR_INVALID_ARG_TYPE'],
    [null, 'ERR_INVALID_ARG_TYPE'],
  ]) {
    await assert.rejects(
      promises.extract(good, targetIn(false), '', { atomic }),
      { name: 'TypeError', code },
      String(atomic),
    );
  }
});

test('two atomic calls on one target run in turn; the second sees the first result', async () => {
  const other = writePackage('other.zip', [{ name: 'other.txt', data: 'other' }]);
  const created = targetIn(false);
  const [first, second] = await Promise.allSettled([
    promises.extract(slow, created, '', { atomic: 'create' }),
    promises.extract(other, created, '', { atomic: 'create' }),
  ]);
  assert.equal(first.status, 'fulfilled');
  assert.equal(second.reason?.code, 'ERR_ADDON_TARGET_EXISTS');
  assert.equal(fs.readFileSync(path.join(created, 'last.txt'), 'latin1'), 'slow');

  const replaced = targetIn(true);
  await Promise.all([
    promises.extract(slow, replaced, '', { atomic: 'replace' }),
    promises.extract(other, replaced, '', { atomic: 'replace' }),
  ]);
  assert.deepEqual(tree(replaced), { 'other.txt': 'other' });
  assert.deepEqual(stagingFolders(replaced), []);
});

test('a free staging folder of the target is removed; names that only look alike are ' +
  'kept', async () => {
  const target = targetIn(false);
  const parent = path.dirname(target);
  const names = [
    '.app.addon-staging-0badf00d',
    '.app.addon-staging-0badf00d1',
    '.app.addon-staging-notmine!',
    '.apps.addon-staging-0badf00d',
  ];
  for (const name of names) fs.mkdirSync(path.join(parent, name, 'inner'), { recursive: true });
  await promises.extract(good, target, '', { atomic: 'create' });
  assert.deepEqual(fs.readdirSync(parent).sort(), ['app', ...names.slice(1)].sort());
});

// A child stopped in its extraction with its staging folder made, locked.
async function stoppedChild(target) {
  const child = spawn(
    process.execPath,
    [path.join(__dirname, 'support', 'atomic-child.js'), slow, target, 'replace'],
    {
      stdio: ['pipe', 'pipe', 'inherit'],
    },
  );
  let output = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (text) => {
    output += text;
  });
  while (!output.includes('running\n')) await once(child.stdout, 'data');
  return { child, output: () => output };
}

test('a staging folder left by a killed process is removed by the next call; a live call keeps ' +
  'its own', async () => {
  const target = targetIn(true);
  const killed = await stoppedChild(target);
  const [killedStaging] = stagingFolders(target);
  assert.ok(killedStaging);
  killed.child.kill('SIGKILL');
  await once(killed.child, 'exit');
  assert.deepEqual(stagingFolders(target), [killedStaging]);

  const live = await stoppedChild(target);
  const liveStaging = stagingFolders(target).filter((name) => name !== killedStaging);
  assert.equal(liveStaging.length, 1);

  await promises.extract(good, target, '', { atomic: 'replace' });
  assert.deepEqual(tree(target), goodTree);
  assert.deepEqual(stagingFolders(target), liveStaging);

  live.child.stdin.end('go\n');
  const [code] = await once(live.child, 'exit');
  assert.equal(code, 0);
  assert.deepEqual(JSON.parse(live.output().split('\n')[1]), { written: 9 });
  assert.equal(fs.readFileSync(path.join(target, 'last.txt'), 'latin1'), 'slow');
  assert.deepEqual(stagingFolders(target), []);
});

test(
  'links inside the old folder and the staging folder are removed, never followed',
  { skip: windows && 'links are planted from Linux (test/win32/)' },
  async (t) => {
    // What the links point at, outside the target.
    const plantLinks = (folder, outside) => {
      fs.symlinkSync(outside, path.join(folder, 'folder-link'));
      fs.symlinkSync(path.join(outside, 'kept.txt'), path.join(folder, 'file-link'));
      fs.linkSync(path.join(outside, 'kept.txt'), path.join(folder, 'hard-link'));
    };
    const outsideFolder = () => {
      const outside = path.join(freshFolder(), 'outside');
      fs.mkdirSync(path.join(outside, 'inner'), { recursive: true });
      fs.writeFileSync(path.join(outside, 'kept.txt'), 'kept');
      fs.writeFileSync(path.join(outside, 'inner', 'also.txt'), 'also');
      return outside;
    };
    const outsideTree = { 'kept.txt': 'kept', 'inner/': null, 'inner/also.txt': 'also' };

    await t.test('in the old folder that is replaced', async () => {
      const target = targetIn(true);
      const outside = outsideFolder();
      plantLinks(target, outside);
      plantLinks(path.join(target, 'keep'), outside);
      await promises.extract(good, target, '', { atomic: 'replace' });
      assert.deepEqual(tree(target), goodTree);
      assert.deepEqual(tree(outside), outsideTree);
    });
    await t.test('in the staging folder of a call that fails', () => {
      const target = targetIn(false);
      const outside = outsideFolder();
      const file = writePackage('fails-late.zip', [
        ...contents,
        { name: 'sub/bad.txt', data: 'bad', crc: 1 },
      ]);
      const onProgress = () => {
        for (const name of stagingFolders(target)) {
          const staging = path.join(path.dirname(target), name);
          if (!fs.existsSync(path.join(staging, 'folder-link'))) plantLinks(staging, outside);
        }
      };
      assert.throws(() => nativeExtract(file, target, '', { atomic: 'create', onProgress }), {
        code: 'ERR_ADDON_ENTRY_CHECK',
      });
      assert.deepEqual(tree(outside), outsideTree);
      assert.equal(fs.existsSync(target), false);
      assert.deepEqual(stagingFolders(target), []);
    });
  },
);

test(
  'a replace while a file inside the old folder is held open rejects and keeps the old folder',
  { skip: !windows && 'Windows only' },
  async () => {
    const target = targetIn(true);
    // libuv opens files with every sharing but under this flag (its value
    // where node's constants leave it out).
    const exclusive = fs.constants.UV_FS_O_EXLOCK ?? 0x10000000;
    const held = fs.openSync(
      path.join(target, 'keep', 'deep.txt'),
      exclusive | fs.constants.O_RDONLY,
    );
    try {
      await assert.rejects(promises.extract(good, target, '', { atomic: 'replace' }), {
        name: 'TypeError',
        code: 'ERR_ADDON_TARGET_IN_USE',
      });
    } finally {
      fs.closeSync(held);
    }
    assertUnchanged(target, true);
  },
);
