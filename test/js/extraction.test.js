'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');
const { addon, addonPath, settings } = require('./support/module');

const onWindows = process.platform === 'win32';
const { makeZip, dosDateTime, centralRecordOffset } = require('./support/zip-fixture');
const {
  scratchSpace,
  writePackage,
  tree,
  temporaries,
  throwsTypeError,
} = require('./support/extraction-helpers');
const { NOBODY, runNodeAs, unreachableForOthers } = require('./support/other-user');

const { root: scratch, freshFolder } = scratchSpace(test, 'extraction');

// Larger than the reader's inflate window (128 KiB), so an entry spans several.
const binary = Buffer.from(Array.from({ length: 300_000 }, (_, i) => (i * 7919 + (i >> 8)) & 0xff));

test('extracts stored and deflated entries, plain and encrypted', async (t) => {
  // [description, password the package was made with (none: plain), method]
  const cases = [
    ['plain, deflated', undefined, 8],
    ['plain, stored', undefined, 0],
    ['encrypted, deflated', 'secret', 8],
    ['encrypted, stored', 'secret', 0],
    ['encrypted with the empty password', '', 8],
    ['encrypted with a password outside ASCII', 'pässwörd-日本', 8],
  ];
  for (const [description, password, method] of cases) {
    await t.test(description, () => {
      const folder = freshFolder();
      const entry = (name, data) => ({ name, data, method, password });
      const file = writePackage(folder, [
        entry('top.txt', 'top level'),
        entry('a/b/c.txt', 'nested'),
        entry('folder/', ''),
        entry('a/empty.txt', ''),
        entry('data.bin', binary),
      ]);
      const out = path.join(folder, 'out');
      assert.equal(addon.u(file, out, password ?? ''), true);
      assert.deepEqual(tree(out), {
        'top.txt': 'top level',
        'a/': null,
        'a/b/': null,
        'a/b/c.txt': 'nested',
        'a/empty.txt': '',
        'folder/': null,
        'data.bin': binary.toString('latin1'),
      });
    });
  }
});

test('an unencrypted entry reads as stored under any password', () => {
  const folder = freshFolder();
  const file = writePackage(folder, [{ name: 'a.txt', data: 'plain' }]);
  for (const password of ['', 'anything']) {
    const out = path.join(folder, `out-${password}`);
    assert.equal(addon.u(file, out, password), true);
    assert.deepEqual(tree(out), { 'a.txt': 'plain' });
  }
});

test('file times: the DOS date-time as local time, access time kept', () => {
  // The child runs in a zone with daylight saving, so both offsets are tried.
  // Windows converts with the offset in force today, not the one at the
  // entry's date, so there the child runs in UTC, where both agree.
  const folder = freshFolder();
  const file = writePackage(folder, [
    { name: 'winter.txt', data: 'w', dosDateTime: dosDateTime(2020, 1, 15, 10, 20, 30) },
    { name: 'summer.txt', data: 's', dosDateTime: dosDateTime(2020, 7, 15, 23, 59, 58), method: 0 },
    { name: 'empty.txt', data: '', dosDateTime: dosDateTime(2019, 12, 31, 0, 0, 0) },
    { name: 'no-month.txt', data: 'm', dosDateTime: dosDateTime(2020, 0, 15, 10, 20, 30) },
    { name: 'feb-30.txt', data: 'f', dosDateTime: dosDateTime(2021, 2, 30, 1, 2, 4) },
  ]);
  const child = `
    const fs = require('node:fs');
    const addon = require(${JSON.stringify(addonPath)});
    const out = ${JSON.stringify(path.join(folder, 'out'))};
    const before = Date.now() - 2000;
    addon.u(${JSON.stringify(file)}, out, '');
    const times = {};
    for (const name of fs.readdirSync(out)) {
      const s = fs.statSync(out + '/' + name);
      times[name] = { mtime: s.mtimeMs, atime: s.atimeMs };
    }
    const local = (...f) => new Date(f[0], f[1] - 1, f[2], f[3], f[4], f[5]).getTime();
    console.log(JSON.stringify({
      before, times,
      winter: local(2020, 1, 15, 10, 20, 30), summer: local(2020, 7, 15, 23, 59, 58),
      empty: local(2019, 12, 31, 0, 0, 0),
      offsets: [
        new Date(2020, 0, 15).getTimezoneOffset(),
        new Date(2020, 6, 15).getTimezoneOffset(),
      ],
    }));`;
  const run = spawnSync(process.execPath, ['-e', child], {
    env: { ...process.env, TZ: onWindows ? 'UTC' : 'America/New_York' },
    encoding: 'utf8',
  });
  assert.equal(run.status, 0, run.stderr);
  const seen = JSON.parse(run.stdout);
  assert.deepEqual(seen.offsets, onWindows ? [0, 0] : [300, 240], 'the child runs in its zone');
  assert.equal(seen.times['winter.txt'].mtime, seen.winter);
  assert.equal(seen.times['summer.txt'].mtime, seen.summer);
  assert.equal(seen.times['empty.txt'].mtime, seen.empty);
  for (const name of ['winter.txt', 'summer.txt', 'empty.txt', 'no-month.txt', 'feb-30.txt']) {
    assert.ok(seen.times[name].atime >= seen.before, `${name}: access time kept`);
  }
  for (const name of ['no-month.txt', 'feb-30.txt']) {
    assert.ok(
      seen.times[name].mtime >= seen.before,
      `${name}: a value that is no date leaves the time`,
    );
  }
});

test('target folders', async (t) => {
  const entries = [{ name: 'a.txt', data: 'A' }, { name: 'sub/b.txt', data: 'B' }];
  const expected = { 'a.txt': 'A', 'sub/': null, 'sub/b.txt': 'B' };

  await t.test('an empty target writes relative to the working folder', () => {
    const folder = freshFolder();
    const file = writePackage(folder, entries);
    const work = path.join(folder, 'work');
    fs.mkdirSync(work);
    const previous = process.cwd();
    process.chdir(work);
    try {
      assert.equal(addon.u(file, '', ''), true);
    } finally {
      process.chdir(previous);
    }
    assert.deepEqual(tree(work), expected);
  });

  await t.test('a missing target is made with its missing ancestors', () => {
    const folder = freshFolder();
    const out = path.join(folder, 'x', 'y', 'z');
    assert.equal(addon.u(writePackage(folder, entries), out, ''), true);
    assert.deepEqual(tree(out), expected);
  });

  await t.test('a target that ends in a separator', () => {
    const folder = freshFolder();
    const out = path.join(folder, 'out') + '/';
    assert.equal(addon.u(writePackage(folder, entries), out, ''), true);
    assert.deepEqual(tree(out), expected);
  });

  await t.test(
    "a target that is a file, or can't be made, is refused before any entry is written",
    () => {
      const folder = freshFolder();
      const file = writePackage(folder, entries);
      const empty = path.join(folder, 'empty.zip');
      fs.writeFileSync(empty, Buffer.concat([Buffer.from('stub'), makeZip([])]));
      const taken = path.join(folder, 'dätei');
      fs.writeFileSync(taken, 'a file');
      // [package, target as given]: the message names the target as the script gave it
      const cases = [
        [file, taken],
        [empty, taken],
        [file, path.join(taken, 'below')],
        [file, `${taken}/`],
      ];
      for (const [pkg, target] of cases) {
        throwsTypeError(
          () => addon.u(pkg, target, ''),
          `Error, couldn't create the target folder '${target}'`,
        );
        assert.throws(() => addon.u(pkg, target, ''), { code: 'ERR_ADDON_TARGET_FOLDER' });
      }
      assert.equal(fs.readFileSync(taken, 'utf8'), 'a file');
      assert.deepEqual(Object.keys(tree(folder)).sort(), ['dätei', 'empty.zip', 'package.zip']);
    },
  );

  await t.test('a target folder that is a link is followed: the caller chose it', (t) => {
    const folder = freshFolder();
    fs.mkdirSync(path.join(folder, 'real'));
    try {
      fs.symlinkSync(path.join(folder, 'real'), path.join(folder, 'link'), 'junction');
    } catch (error) {
      return t.skip(`no link can be made here (${error.code})`);
    }
    // Wine reports some links made that are not there.
    if (!fs.lstatSync(path.join(folder, 'link'), { throwIfNoEntry: false }))
      return t.skip('no link was made');
    assert.equal(addon.u(writePackage(folder, entries), path.join(folder, 'link'), ''), true);
    assert.deepEqual(tree(path.join(folder, 'real')), expected);
  });

  await t.test('package path and target folder outside ASCII', () => {
    // Paths reach the file system in the narrow encoding: UTF-8 here, the
    // ANSI code page on Windows (1252 under the test's Wine), which has
    // the Latin letters but not the Japanese ones.
    const folder = freshFolder();
    const file = writePackage(folder, entries, onWindows ? 'päckage-é.zip' : 'päckage-日本.zip');
    const out = path.join(folder, 'zielordner-ü', onWindows ? 'Daten-ß' : 'データ');
    assert.equal(addon.u(file, out, ''), true);
    assert.deepEqual(tree(out), expected);
  });

  await t.test('a path with a character the code page lacks names another file', (t) => {
    if (!onWindows) return t.skip('the narrow encoding holds every character here');
    const folder = freshFolder();
    const file = writePackage(folder, entries, 'päckage-日本.zip');
    assert.throws(() => addon.u(file, path.join(folder, 'out'), ''), {
      name: 'TypeError',
      message: 'Error loading zip file!',
    });
  });

  await t.test('a path ends at its first zero character', () => {
    const folder = freshFolder();
    const file = writePackage(folder, entries);
    const out = path.join(folder, 'out');
    assert.equal(addon.u(`${file}\0ignored`, `${out}\0ignored`, ''), true);
    assert.deepEqual(tree(out), expected);
  });
});

test('an existing writable file is rewritten, a read-only one is skipped', (t) => {
  // Wine keeps the read-only attribute as the file's mode, which root ignores.
  if (onWindows && os.userInfo().username === 'root') {
    return t.skip('under Wine as root a read-only file is writable');
  }
  const folder = freshFolder();
  const file = writePackage(folder, [
    { name: 'writable.txt', data: 'new' },
    { name: 'readonly.txt', data: 'new' },
    { name: 'after.txt', data: 'after' },
  ]);
  const out = path.join(folder, 'out');
  fs.mkdirSync(out);
  fs.writeFileSync(path.join(out, 'writable.txt'), 'old and longer');
  fs.writeFileSync(path.join(out, 'readonly.txt'), 'old');
  fs.chmodSync(path.join(out, 'readonly.txt'), 0o444);

  // As root every file is writable, so the extraction runs as an ordinary
  // user, with a copy of the module in the case's folder: the checkout may
  // lie where that user cannot go (under /root, say).
  const asRoot = process.getuid?.() === 0;
  if (asRoot) {
    const module = path.join(folder, 'addon.node');
    fs.copyFileSync(addonPath, module);
    fs.chmodSync(scratch, 0o711);
    const unreachable = unreachableForOthers(folder);
    if (unreachable) return t.skip(unreachable);
    for (const p of [folder, file, out, ...fs.readdirSync(out).map((n) => path.join(out, n))]) {
      fs.chownSync(p, NOBODY, NOBODY);
    }
    const script = 'console.log(require(process.argv[1]).u(...process.argv.slice(2)))';
    const run = runNodeAs(NOBODY, NOBODY, folder, ['-e', script, module, file, out, '']);
    assert.equal(run.status, 0, run.stderr);
    assert.equal(run.stdout.trim(), 'true');
  } else {
    assert.equal(addon.u(file, out, ''), true);
  }
  assert.deepEqual(tree(out), {
    'writable.txt': 'new',
    'readonly.txt': 'old',
    'after.txt': 'after',
  });
});

test('names that could leave the target folder are skipped', () => {
  const folder = freshFolder();
  const out = path.join(folder, 'deep', 'out');
  const names = ['../x', 'a/../../x', '..\\x', '\\x', '/x', 'C:x', 'a..b/x', '..a/x'];
  const file = writePackage(folder, names.map((name) => ({ name, data: name })));
  assert.equal(addon.u(file, out, ''), true);
  assert.deepEqual(tree(out), {
    'a..b/': null,
    'a..b/x': 'a..b/x',
    '..a/': null,
    '..a/x': '..a/x',
  });
  assert.deepEqual(Object.keys(tree(folder)).sort(), ['deep/', 'deep/out/', 'deep/out/..a/',
    'deep/out/..a/x', 'deep/out/a..b/', 'deep/out/a..b/x', 'package.zip']);
});

test('how names are treated', async (t) => {
  await t.test('"\\" separates folders', () => {
    const folder = freshFolder();
    const file = writePackage(folder, [
      { name: 'win\\sub\\f.txt', data: 'f' },
      { name: 'win\\dir\\', data: '' },
    ]);
    const out = path.join(folder, 'out');
    assert.equal(addon.u(file, out, ''), true);
    assert.deepEqual(tree(out), {
      'win/': null,
      'win/sub/': null,
      'win/sub/f.txt': 'f',
      'win/dir/': null,
    });
  });

  await t.test('entries of the same name are written in order, each with its own data', () => {
    const folder = freshFolder();
    const file = writePackage(folder, [
      { name: 'dup.txt', data: 'first, longer' },
      { name: 'other.txt', data: 'other' },
      { name: 'dup.txt', data: 'second', method: 0 },
      { name: 'DUP.txt', data: 'case differs' },
    ]);
    const out = path.join(folder, 'out');
    assert.equal(addon.u(file, out, ''), true);
    // Names that differ only in case are different entries; on Windows they
    // name the same file, which keeps the first spelling and the last data.
    assert.deepEqual(
      tree(out),
      onWindows
        ? { 'dup.txt': 'case differs', 'other.txt': 'other' }
        : { 'dup.txt': 'second', 'other.txt': 'other', 'DUP.txt': 'case differs' },
    );
  });

  await t.test('long names are read whole', () => {
    const folder = freshFolder();
    // Folders of 99 characters, so no single component exceeds the file system's limit.
    const name = (length) => ('d'.repeat(99) + '/').repeat(4).slice(0, length - 1) + 'f';
    const lengths = [255, 256, 257, 400];
    const file = writePackage(folder, [
      ...lengths.map((length) => ({ name: name(length), data: String(length) })),
      { name: 'after.txt', data: 'after' },
    ]);
    const out = path.join(folder, 'out');
    assert.equal(addon.u(file, out, ''), true);
    for (const length of lengths) {
      const written = path.join(out, name(length));
      // Past MAX_PATH (260 characters) the narrow file API of Windows works
      // only where the system has long paths turned on (Wine does, in part);
      // where it can't, the entry is skipped and the walk goes on.
      if (onWindows && written.length >= 260) continue;
      assert.equal(fs.readFileSync(written, 'utf8'), String(length));
    }
    assert.equal(fs.readFileSync(path.join(out, 'after.txt'), 'utf8'), 'after');
  });

  await t.test('an entry with an empty name is skipped and the ones after it are written', () => {
    const folder = freshFolder();
    const file = writePackage(folder, [
      { name: 'a.txt', data: 'a' },
      { name: '', data: 'nameless' },
      { name: 'b.txt', data: 'b' },
    ]);
    const out = path.join(folder, 'out');
    assert.equal(addon.u(file, out, ''), true);
    assert.deepEqual(tree(out), { 'a.txt': 'a', 'b.txt': 'b' });
  });

  await t.test('a package without entries writes nothing and answers true', () => {
    // A stub in front, as self-extracting packages have: minizip 1.1 does not
    // find an end record at offset 0, so a bare 22-byte package can't be opened.
    const folder = freshFolder();
    const file = path.join(folder, 'empty.zip');
    fs.writeFileSync(file, Buffer.concat([Buffer.from('stub'), makeZip([])]));
    const out = path.join(folder, 'out');
    assert.equal(addon.u(file, out, ''), true);
    assert.equal(fs.existsSync(out), false);
  });
});

test('failures in the middle of a package end it: what was written before stays, the failing ' +
  'entry leaves nothing', async (t) => {
  // [description, the failing entry, password given to u, message]
  const cases = [
    [
      'a stored entry under a wrong password fails its CRC test after it was written',
      { name: 's.txt', data: 'stored secret', method: 0, password: 'right' },
      'wrong',
      "Error -105 openinginternal file 's.txt' in zip",
    ],
    [
      'a deflated entry under a wrong password fails while it is read',
      { name: 'd.txt', data: 'The quick brown fox. '.repeat(500), password: 'right' },
      'wrong',
      "Error -3 reading internal file 'd.txt' in zip",
    ],
    [
      'a method other than stored or deflated is refused',
      { name: 'a.bin', data: 'bzip2?', method: 12 },
      '',
      "Error 4294967193 opening internal file 'a.bin' in zip",
    ],
    [
      'damaged data fails its CRC test',
      { name: 'bad-crc.txt', data: 'data', crc: 0x12345678 },
      '',
      "Error -105 openinginternal file 'bad-crc.txt' in zip",
    ],
  ];
  for (const [description, failing, password, message] of cases) {
    await t.test(description, () => {
      const folder = freshFolder();
      // The entry before is plain, so it reads under any password.
      const file = writePackage(folder, [
        { name: 'before/1.txt', data: 'one' },
        failing,
        { name: 'after.txt', data: 'never written' },
      ]);
      const out = path.join(folder, 'out');
      throwsTypeError(() => addon.u(file, out, password), message);
      const written = tree(out);
      assert.equal(written['before/1.txt'], 'one');
      assert.equal('after.txt' in written, false);
      assert.equal(failing.name in written, false);
      assert.deepEqual(temporaries(out), []);
    });
  }
});

test('packages that cannot be opened or listed', async (t) => {
  const folder = freshFolder();
  const good = makeZip([{ name: 'a.txt', data: 'a' }, { name: 'b.txt', data: 'b' }]);
  const damagedDirectory = Buffer.from(good);
  damagedDirectory.writeUInt32LE(0xdeadbeef, centralRecordOffset(good, 1));
  const files = {
    truncated: good.subarray(0, good.length >> 1),
    'not a zip': Buffer.from('just some text, no central directory'),
    'damaged directory': damagedDirectory,
  };
  for (const [name, bytes] of Object.entries(files))
    fs.writeFileSync(path.join(folder, name), bytes);

  // [description, package path, message]
  const cases = [
    ['a missing package', path.join(folder, 'missing.zip'), 'Error loading zip file!'],
    ['a folder as package', folder, 'Error loading zip file!'],
    ['a truncated package', path.join(folder, 'truncated'), 'Error loading zip file!'],
    ['a file that is no package', path.join(folder, 'not a zip'), 'Error loading zip file!'],
    [
      'a directory record that cannot be read',
      path.join(folder, 'damaged directory'),
      "Error, couln't get the current entry info",
    ],
  ];
  for (const [description, file, message] of cases) {
    await t.test(description, () => {
      const out = path.join(folder, `out-${description}`);
      throwsTypeError(() => addon.u(file, out, ''), message);
      assert.equal(fs.existsSync(out), false, 'nothing written');
    });
  }
});

test('e composes its password from the built-in parts and the provider', async (t) => {
  const key = 'provided-κλειδί';
  const password = settings.PackagePasswordPart1 + settings.PackagePasswordPart2 + key;
  const folder = freshFolder();
  // A stored entry checks the whole password: any other fails its CRC test.
  const file = writePackage(folder, [
    { name: 's.txt', data: 'stored', method: 0, password },
    { name: 'd/d.txt', data: 'deflated', password },
  ]);

  await t.test('the provider is called once per call, with no arguments and no receiver', () => {
    const calls = [];
    addon.i(function provider(...args) {
      calls.push({ self: this, args });
      return key;
    });
    for (const n of [1, 2]) {
      const out = path.join(folder, `out-${n}`);
      assert.equal(addon.e(file, out), true);
      assert.deepEqual(tree(out), { 's.txt': 'stored', 'd/': null, 'd/d.txt': 'deflated' });
      assert.equal(calls.length, n);
    }
    assert.deepEqual(calls[0], { self: undefined, args: [] });
  });

  await t.test('the provider runs before any path is touched', () => {
    let calls = 0;
    addon.i(() => {
      calls++;
      return key;
    });
    throwsTypeError(
      () => addon.e(path.join(folder, 'missing.zip'), path.join(folder, 'x')),
      'Error loading zip file!',
    );
    assert.equal(calls, 1);
  });

  await t.test('a provider that fails leaves the target untouched', async (t2) => {
    const thrown = new Error('no key today');
    // [description, provider, what e throws]
    const cases = [
      ['it throws', () => { throw thrown; }, (error) => error === thrown],
      ['it returns a number', () => 42, { name: 'TypeError', message: 'A string was expected' }],
    ];
    for (const [description, provider, expected] of cases) {
      await t2.test(description, () => {
        addon.i(provider);
        const out = path.join(folder, `untouched-${description}`);
        assert.throws(() => addon.e(file, out), expected);
        assert.equal(fs.existsSync(out), false);
      });
    }
  });

  await t.test('a wrong key is the wrong password', () => {
    addon.i(() => 'other key');
    throwsTypeError(
      () => addon.e(file, path.join(folder, 'wrong')),
      "Error -105 openinginternal file 's.txt' in zip",
    );
  });
});

test(
  'u and e run on the calling thread and start no thread',
  { skip: process.platform !== 'linux' && 'counts /proc/self/task' },
  () => {
    const folder = freshFolder();
    const large = Buffer.alloc(24 << 20, 'large enough to be streamed ');
    const entries = [
      ...Array.from({ length: 40 }, (_, n) => ({
        name: `d${n % 4}/f${n}.txt`,
        data: `file ${n} `.repeat(50),
      })),
      { name: 'large.bin', data: large },
      { name: 'stored.bin', data: large, method: 0 },
    ];
    const plain = writePackage(folder, entries, 'plain.zip');
    const key = 'thread-count';
    const password = settings.PackagePasswordPart1 + settings.PackagePasswordPart2 + key;
    const keyed = writePackage(
      folder,
      entries.map((entry) => ({ ...entry, password })),
      'keyed.zip',
    );
    // In a process of its own: the threads that other tests' promise forms
    // started would still be there. A thread of the module's pool stays for
    // seconds after its last task, so one started during a call still shows.
    const script = `
    const addon = require(${JSON.stringify(addonPath)});
    const threads = () => require('node:fs').readdirSync('/proc/self/task').length;
    const [plain, keyed, out] = process.argv.slice(1);
    addon.i(() => ${JSON.stringify(key)});
    const before = threads();
    addon.u(plain, out + '/u', '');
    addon.e(keyed, out + '/e');
    console.log(JSON.stringify({ before, after: threads() }));`;
    const result = execFileSync(
      process.execPath,
      ['-e', script, plain, keyed, path.join(folder, 'out')],
      {
        encoding: 'utf8',
      },
    );
    const { before, after } = JSON.parse(result);
    assert.equal(after, before);
    for (const run of ['u', 'e']) {
      assert.equal(fs.statSync(path.join(folder, 'out', run, 'large.bin')).size, large.length);
    }
  },
);
