'use strict';

// What extraction refuses to write through, and what it leaves behind when
// an entry fails: links, pipes and other special files in the target folder,
// the package itself, names the system would read differently, and the
// existing files that a failed entry must not touch.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { addon, addonPath } = require('./support/module');
const { makeZip, centralRecordOffset, crc32 } = require('./support/zip-fixture');
const {
  scratchSpace,
  writePackage,
  tree,
  temporaries,
  throwsTypeError,
} = require('./support/extraction-helpers');

const onWindows = process.platform === 'win32';
const { freshFolder } = scratchSpace(test, 'hardening');

// Makes a link, or says why none can be made here. Under Wine a Windows
// program's symlink call reports success but makes nothing, and junctions
// are not supported: the link cases then have nothing to show.
function makeLink(target, link, type) {
  const failures = [];
  for (const kind of type === 'file' ? ['file'] : ['junction', 'dir']) {
    try {
      fs.symlinkSync(target, link, kind);
    } catch (error) {
      failures.push(`${kind}: ${error.code}`);
      continue;
    }
    if (fs.lstatSync(link, { throwIfNoEntry: false })) return null;
    failures.push(`${kind}: reported made, but no link is there`);
  }
  return `no link can be made here (${failures.join(', ')})`;
}

function mkfifo(file) {
  const run = spawnSync('mkfifo', [file]);
  return run.status === 0 ? null : 'mkfifo is not available';
}

// Runs u in a child process, so that a hang fails the test instead of the suite.
function extractInChild(file, out, password = '', { timeout = 60_000, shell = null } = {}) {
  const script = `
    try {
      const result = require(${JSON.stringify(addonPath)}).u(...process.argv.slice(1));
      console.log(JSON.stringify({ result }));
    } catch (error) {
      console.log(JSON.stringify({ error: error.message, type: error.constructor.name }));
    }`;
  const node = [process.execPath, '-e', script, file, out, password];
  const run = shell
    ? spawnSync('bash', ['-c', `${shell}; exec "$@"`, 'bash', ...node], {
        timeout,
        encoding: 'utf8',
      })
    : spawnSync(node[0], node.slice(1), { timeout, encoding: 'utf8' });
  assert.equal(run.signal, null, `the child ended by ${run.signal} (a hang?)`);
  assert.equal(run.status, 0, run.stderr);
  return JSON.parse(run.stdout);
}

test('links in the target folder are never written through', async (t) => {
  // [description, the link in out (name, where it points, type), the entry written at it,
  //  the entry's name, what the outside folder holds afterwards]
  const cases = [
    ['a link to a folder outside', 'link', 'dir', 'link/pwned.txt'],
    ['a link to a folder, deeper in the name', 'a/link', 'dir', 'a/link/b/pwned.txt'],
    ['a link to a file outside', 'filelink', 'file', 'filelink'],
    ['a link to a missing file outside', 'dangling', 'missing', 'dangling'],
  ];
  for (const [description, linkName, pointsAt, entryName] of cases) {
    await t.test(description, (t) => {
      const folder = freshFolder();
      const elsewhere = path.join(folder, 'elsewhere');
      fs.mkdirSync(elsewhere);
      const victim = path.join(elsewhere, 'victim.txt');
      fs.writeFileSync(victim, 'victim');
      const old = fs.statSync(victim).mtimeMs;
      const out = path.join(folder, 'out');
      fs.mkdirSync(path.dirname(path.join(out, linkName)), { recursive: true });
      const target = { dir: elsewhere, file: victim, missing: path.join(elsewhere, 'missing.txt') }[
        pointsAt
      ];
      const why = makeLink(target, path.join(out, linkName), pointsAt === 'dir' ? 'dir' : 'file');
      if (why) return t.skip(why);

      const file = writePackage(folder, [
        { name: entryName, data: 'pwned' },
        { name: 'after.txt', data: 'after' },
      ]);
      assert.equal(addon.u(file, out, ''), true);
      assert.deepEqual(tree(elsewhere), { 'victim.txt': 'victim' });
      assert.equal(fs.statSync(victim).mtimeMs, old, 'no time set through the link');
      assert.equal(fs.readFileSync(path.join(out, 'after.txt'), 'utf8'), 'after');
      assert.deepEqual(temporaries(out), []);
      // Wine shows a link to a file as a plain file: there it is replaced by
      // the entry's file, the file it pointed at untouched. Elsewhere it stays.
      if (!onWindows) assert.ok(fs.lstatSync(path.join(out, linkName)).isSymbolicLink());
    });
  }
});

test('a hard link is replaced, not rewritten: the other name keeps its bytes', () => {
  const folder = freshFolder();
  const outside = path.join(folder, 'outside.txt');
  fs.writeFileSync(outside, 'outside');
  const out = path.join(folder, 'out');
  fs.mkdirSync(out);
  fs.linkSync(outside, path.join(out, 'hard.txt'));
  const file = writePackage(folder, [{ name: 'hard.txt', data: 'new' }]);
  assert.equal(addon.u(file, out, ''), true);
  assert.equal(fs.readFileSync(path.join(out, 'hard.txt'), 'utf8'), 'new');
  assert.equal(fs.readFileSync(outside, 'utf8'), 'outside');
});

test(
  'an existing file keeps its permission bits, not its set-ID bits, when it is replaced',
  { skip: onWindows && 'POSIX modes' },
  () => {
    const folder = freshFolder();
    const out = path.join(folder, 'out');
    fs.mkdirSync(out);
    fs.writeFileSync(path.join(out, 'script.sh'), 'old');
    fs.chmodSync(path.join(out, 'script.sh'), 0o2750);
    const file = writePackage(folder, [
      { name: 'script.sh', data: 'new' },
      { name: 'fresh.txt', data: 'f' },
    ]);
    assert.equal(addon.u(file, out, ''), true);
    assert.equal(fs.readFileSync(path.join(out, 'script.sh'), 'utf8'), 'new');
    assert.equal(fs.statSync(path.join(out, 'script.sh')).mode & 0o7777, 0o750);
    const umask = process.umask();
    assert.equal(fs.statSync(path.join(out, 'fresh.txt')).mode & 0o7777, 0o666 & ~umask);
  },
);

test(
  'pipes: no hang, nothing written into one',
  { skip: onWindows && 'pipes in the file system are POSIX' },
  async (t) => {
    await t.test('a pipe as the package path is no package', (t) => {
      const folder = freshFolder();
      const pipe = path.join(folder, 'package.zip');
      const why = mkfifo(pipe);
      if (why) return t.skip(why);
      assert.deepEqual(extractInChild(pipe, path.join(folder, 'out')), {
        error: 'Error loading zip file!',
        type: 'TypeError',
      });
      assert.equal(fs.existsSync(path.join(folder, 'out')), false);
    });

    await t.test("a pipe at an entry's path is skipped like an unwritable file", (t) => {
      const folder = freshFolder();
      const out = path.join(folder, 'out');
      fs.mkdirSync(out);
      const why = mkfifo(path.join(out, 'pipe'));
      if (why) return t.skip(why);
      const file = writePackage(folder, [
        { name: 'pipe', data: 'into the pipe' },
        { name: 'after.txt', data: 'after' },
      ]);
      assert.deepEqual(extractInChild(file, out), { result: true });
      assert.deepEqual(tree(out), { pipe: '(pipe)', 'after.txt': 'after' });
    });
  },
);

test('special names are skipped, and the walk goes on', async (t) => {
  await t.test('a name with a zero byte', () => {
    // The system would use such a name only up to the zero byte, which is
    // not the name that was checked.
    const folder = freshFolder();
    const out = path.join(folder, 'deep', 'out');
    const names = ['..\0', 'x/..\0/y', '..\0/escape.txt', 'a\0b.txt'];
    const file = writePackage(folder, [
      ...names.map((name) => ({ name, data: JSON.stringify(name) })),
      { name: 'after.txt', data: 'after' },
    ]);
    assert.equal(addon.u(file, out, ''), true);
    assert.deepEqual(tree(path.join(folder, 'deep')), { 'out/': null, 'out/after.txt': 'after' });
  });

  await t.test(
    'trailing dots and spaces: dropped on Windows as its file functions drop them',
    () => {
      // [stored name, where Windows puts it (null: skipped)]
      const names = [
        ['dot.txt.', 'dot.txt'],
        ['space.txt ', 'space.txt'],
        ['mixed. .', 'mixed'],
        ['folder./in.txt', 'folder/in.txt'],
        ['.../dots.txt', null], // a folder name of dots alone would be the target itself
      ];
      const folder = freshFolder();
      const out = path.join(folder, 'out');
      const file = writePackage(
        folder,
        names.map(([name]) => ({ name, data: name })),
      );
      assert.equal(addon.u(file, out, ''), true);
      const files = Object.entries(tree(out)).filter(([name]) => !name.endsWith('/'));
      const expected = onWindows
        ? names.filter(([, placed]) => placed !== null).map(([name, placed]) => [placed, name])
        : names.map(([name]) => [name, name]); // ordinary names here
      assert.deepEqual(files.sort(), expected.sort());
    },
  );

  await t.test('names that Windows keeps for devices, or that hold ":"', () => {
    const names = [
      'nul.txt', 'CON', 'aux', 'Prn.log', 'conin$', 'CONOUT$.txt', 'com1', 'COM9.txt', 'lpt0',
      'NUL .txt', 'sub/aux/x.txt', 'sub/LPT3/y.txt', 'ab:c.txt', 'sub/d:e.txt',
    ];
    const superscripts = [Buffer.from('COM\xb9', 'latin1'), Buffer.from('lpt\xb2.txt', 'latin1')];
    const folder = freshFolder();
    const out = path.join(folder, 'out');
    const file = writePackage(folder, [
      ...names.map((name) => ({ name, data: name })),
      ...superscripts.map((name) => ({ name, data: 'superscript' })),
      { name: 'console.txt', data: 'an ordinary name' },
      { name: 'com10', data: 'an ordinary name' },
    ]);
    assert.equal(addon.u(file, out, ''), true);
    if (onWindows) {
      // Folders made on the way to a skipped name may stay; no file does.
      const written = tree(out);
      const files = Object.keys(written).filter((name) => !name.endsWith('/'));
      assert.deepEqual(files.sort(), ['com10', 'console.txt']);
    } else {
      // Ordinary names here, written like any other.
      for (const name of names) assert.equal(fs.readFileSync(path.join(out, name), 'utf8'), name);
      const raw = fs
        .readdirSync(out, { encoding: 'buffer' })
        .map((name) => name.toString('latin1'));
      for (const name of superscripts)
        assert.ok(raw.includes(name.toString('latin1')), name.toString('latin1'));
    }
  });
});

test('the package itself is never written over while it is read', () => {
  const folder = freshFolder();
  const entries = [
    { name: 'package.zip', data: 'not the package' },
    { name: 'after.txt', data: 'after' },
  ];
  const file = writePackage(folder, entries);
  const before = fs.readFileSync(file);
  assert.equal(addon.u(file, folder, ''), true);
  assert.deepEqual(fs.readFileSync(file), before);
  assert.equal(fs.readFileSync(path.join(folder, 'after.txt'), 'utf8'), 'after');
  assert.deepEqual(temporaries(folder), []);
});

// Sets a stored entry of `zip` to the given method, CRC and size in its local
// header and its directory record, keeping its stored bytes.
function patchEntry(zip, index, { method, crc, size }) {
  const central = centralRecordOffset(zip, index);
  const local = zip.readUInt32LE(central + 42);
  for (const [at, methodAt, crcAt, sizeAt] of [[central, 10, 16, 24], [local, 8, 14, 22]]) {
    zip.writeUInt16LE(method, at + methodAt);
    zip.writeUInt32LE(crc, at + crcAt);
    zip.writeUInt32LE(size, at + sizeAt);
  }
  return zip;
}

test('a failed entry leaves the existing file byte for byte, and no temporary file', async (t) => {
  const text = 'The new content of keep.txt. '.repeat(2000);
  const deflated = require('node:zlib').deflateRawSync(Buffer.from(text));
  // [description, the package's entries, password, message, or how the child runs it]
  const cases = [
    [
      'a deflate stream cut short',
      () =>
        patchEntry(
          makeZip([
            { name: 'keep.txt', data: deflated.subarray(0, deflated.length >> 1), method: 0 },
          ]),
          0,
          { method: 8, crc: crc32(Buffer.from(text)), size: text.length },
        ),
      '',
      "Error -5 reading internal file 'keep.txt' in zip",
    ],
    [
      'a wrong password, deflated',
      () => makeZip([{ name: 'keep.txt', data: text, password: 'right' }]),
      'wrong',
      "Error -3 reading internal file 'keep.txt' in zip",
    ],
    [
      'a wrong password, stored',
      () => makeZip([{ name: 'keep.txt', data: text, method: 0, password: 'right' }]),
      'wrong',
      "Error -105 openinginternal file 'keep.txt' in zip",
    ],
    [
      'an unsupported method',
      () => makeZip([{ name: 'keep.txt', data: text, method: 12 }]),
      '',
      "Error 4294967193 opening internal file 'keep.txt' in zip",
    ],
    [
      'a full disk',
      () => makeZip([{ name: 'keep.txt', data: Buffer.alloc(1 << 20, 'x') }]),
      '',
      "Error -1 reading internal file 'keep.txt' in zip",
      // Files of at most 64 KiB; the write past it fails instead of ending the process.
      {
        shell: "trap '' XFSZ; ulimit -f 128",
        skip: onWindows && 'a file size limit needs a POSIX shell',
      },
    ],
  ];
  for (const [description, pack, password, message, child] of cases) {
    await t.test(description, { skip: child?.skip }, () => {
      const folder = freshFolder();
      const file = path.join(folder, 'package.zip');
      fs.writeFileSync(file, pack());
      const out = path.join(folder, 'out');
      fs.mkdirSync(out);
      fs.writeFileSync(path.join(out, 'keep.txt'), 'old bytes');
      const old = fs.statSync(path.join(out, 'keep.txt')).mtimeMs;
      if (child) {
        assert.deepEqual(extractInChild(file, out, password, child), {
          error: message,
          type: 'TypeError',
        });
      } else {
        throwsTypeError(() => addon.u(file, out, password), message);
      }
      assert.deepEqual(tree(out), { 'keep.txt': 'old bytes' });
      assert.equal(fs.statSync(path.join(out, 'keep.txt')).mtimeMs, old);
    });
  }
});

test('an entry that fails at a name that could not be written is skipped, and the walk goes ' +
  'on', async (t) => {
  const text = 'bytes that never arrive';
  // [description, what stands at the entry's name in out, the failing entry]
  const failing = [
    ['an unsupported method', { name: 'taken', data: text, method: 12 }],
    [
      'a stored entry under a wrong password',
      { name: 'taken', data: text, method: 0, password: 'right' },
    ],
  ];
  const inTheWay = [
    ['a folder', (out) => fs.mkdirSync(path.join(out, 'taken'))],
    [
      'a link to a file outside',
      (out, victim) => makeLink(victim, path.join(out, 'taken'), 'file'),
    ],
  ];
  for (const [failure, entry] of failing) {
    for (const [what, make] of inTheWay) {
      await t.test(`${failure}, at ${what}`, (t) => {
        const folder = freshFolder();
        const victim = path.join(folder, 'victim.txt');
        fs.writeFileSync(victim, 'victim');
        const out = path.join(folder, 'out');
        fs.mkdirSync(out);
        const why = make(out, victim);
        if (why) return t.skip(why);
        const file = path.join(folder, 'package.zip');
        fs.writeFileSync(file, makeZip([entry, { name: 'after.txt', data: 'after' }]));
        assert.equal(addon.u(file, out, 'wrong'), true);
        assert.equal(fs.readFileSync(victim, 'utf8'), 'victim');
        assert.equal(fs.readFileSync(path.join(out, 'after.txt'), 'utf8'), 'after');
        assert.deepEqual(temporaries(out), []);
      });
    }
  }
});

test('entries that take turns among more folders than the descriptor limit allows all land', {
  skip: onWindows && 'a descriptor limit needs a POSIX shell',
}, () => {
  // Entry after entry goes to another folder of 300, so the walk can't
  // keep them all open under a limit of 128 descriptors: it must let some
  // go rather than run out and skip entries.
  const entries = Array.from({ length: 600 }, (_, i) => ({
    name: `f${i % 300}/n${i}.txt`,
    data: `entry ${i}`,
  }));
  const folder = freshFolder();
  const file = writePackage(folder, entries);
  const out = path.join(folder, 'out');
  const expectAll = (target) => {
    const written = tree(target);
    for (let i = 0; i < 600; i++)
      assert.equal(written[`f${i % 300}/n${i}.txt`], `entry ${i}`, `entry ${i}`);
  };
  assert.deepEqual(extractInChild(file, out, '', { shell: 'ulimit -n 128' }), { result: true });
  expectAll(out);
  // The promise form's walk on four threads, with files made ahead of their turn.
  const promises = path.join(__dirname, '..', '..', 'lib', 'promises.js');
  const script = `const p = require(${JSON.stringify(promises)}); p.configure({ extractThreads: ` +
    `4 });
    p.extract(process.argv[1], process.argv[2], '').then((r) => console.log(r.skipped.length));`;
  const threaded = path.join(folder, 'threaded');
  const run = spawnSync(
    'bash',
    ['-c', 'ulimit -n 128; exec "$@"', 'bash', process.execPath, '-e', script, file, threaded],
    {
      encoding: 'utf8',
      timeout: 60_000,
    },
  );
  assert.equal(run.status, 0, run.stderr);
  assert.equal(run.stdout.trim(), '0');
  expectAll(threaded);
});
