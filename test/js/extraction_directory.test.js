'use strict';

// How the package's central directory is walked, and which directories are
// refused before anything is written: entry counts of 0xFFFF, counts that
// lie, entries whose data overlap; and packages as the usual tools make them.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { addon } = require('./support/module');
const {
  makeZip,
  makeZip64,
  centralRecordOffset,
  sevenZipCommand,
} = require('./support/zip-fixture');
const { scratchSpace, tree, throwsTypeError } = require('./support/extraction-helpers');

const { freshFolder } = scratchSpace(test, 'directory');

const endOffset = (zip) => zip.length - 22;

function extract(zip, name = 'package.zip') {
  const folder = freshFolder();
  const file = path.join(folder, name);
  fs.writeFileSync(file, zip);
  const out = path.join(folder, 'out');
  return { file, out, run: () => addon.u(file, out, '') };
}

test('entry counts', async (t) => {
  await t.test('exactly 65,535 entries: a count of 0xFFFF walks the directory to its end', () => {
    // Folder entries of one folder cost the walk almost nothing to write, so
    // the package is large in entries and quick to extract.
    const entries = [{ name: 'first.txt', data: 'first' }];
    while (entries.length < 65_534) entries.push({ name: 'd/', data: '', method: 0 });
    entries.push({ name: 'last.txt', data: 'last' });
    const zip = makeZip(entries);
    assert.equal(zip.readUInt16LE(endOffset(zip) + 10), 0xffff);
    const { out, run } = extract(zip);
    assert.equal(run(), true);
    assert.deepEqual(tree(out), { 'first.txt': 'first', 'd/': null, 'last.txt': 'last' });
  });

  await t.test('a count of 0xFFFF over fewer records', () => {
    const zip = makeZip([{ name: 'a.txt', data: 'a' }, { name: 'b.txt', data: 'b' }]);
    zip.writeUInt16LE(0xffff, endOffset(zip) + 8);
    zip.writeUInt16LE(0xffff, endOffset(zip) + 10);
    const { out, run } = extract(zip);
    assert.equal(run(), true);
    assert.deepEqual(tree(out), { 'a.txt': 'a', 'b.txt': 'b' });
  });

  await t.test('a directory that claims more entries than it holds', () => {
    const zip = makeZip([{ name: 'a.txt', data: 'a' }, { name: 'b.txt', data: 'b' }]);
    zip.writeUInt16LE(3, endOffset(zip) + 8);
    zip.writeUInt16LE(3, endOffset(zip) + 10);
    const { out, run } = extract(zip);
    throwsTypeError(run, "Error, couln't get the current entry info");
    assert.equal(fs.existsSync(out), false, 'nothing written');
  });
});

// A package whose directory holds `copies` more records for its first entry,
// each under its own name and pointing at the same local header.
function sharedStream(copies) {
  const data = Buffer.alloc(64 * 1024, 'z');
  const zip = makeZip([{ name: 'x0', data }]);
  const record = zip.subarray(centralRecordOffset(zip, 0), endOffset(zip));
  const records = [record];
  for (let i = 1; i <= copies; i++) {
    const copy = Buffer.concat([
      record.subarray(0, 46),
      Buffer.from(`x${i}`.padEnd(2, '_').slice(0, 2)),
    ]);
    copy.writeUInt16LE(2, 28);
    records.push(copy);
  }
  const directory = Buffer.concat(records);
  const start = centralRecordOffset(zip, 0);
  const end = Buffer.from(zip.subarray(endOffset(zip)));
  end.writeUInt16LE(records.length, 8);
  end.writeUInt16LE(records.length, 10);
  end.writeUInt32LE(directory.length, 12);
  return Buffer.concat([zip.subarray(0, start), directory, end]);
}

test('entries whose data overlap are refused before anything is written', async (t) => {
  const three = () =>
    makeZip([
      { name: 'a.txt', data: 'alpha '.repeat(100) },
      { name: 'b.txt', data: 'beta '.repeat(100) },
      { name: 'c.txt', data: 'gamma '.repeat(100), method: 0 },
    ]);
  // [description, the package]
  const cases = [
    ['many records share one stream', () => sharedStream(9)],
    ['two records name the same local header', () => {
      const zip = three();
      zip.writeUInt32LE(
        zip.readUInt32LE(centralRecordOffset(zip, 0) + 42),
        centralRecordOffset(zip, 2) + 42,
      );
      return zip;
    }],
    ['a local header inside the entry before', () => {
      const zip = three();
      const at = centralRecordOffset(zip, 1) + 42;
      zip.writeUInt32LE(zip.readUInt32LE(at) - 1, at);
      return zip;
    }],
    ['data that run into the next local header', () => {
      const zip = three();
      const at = centralRecordOffset(zip, 0) + 20;
      zip.writeUInt32LE(zip.readUInt32LE(at) + 1, at);
      return zip;
    }],
    ['data that run into the central directory', () => {
      const zip = three();
      const at = centralRecordOffset(zip, 2) + 20;
      zip.writeUInt32LE(zip.readUInt32LE(at) + 1, at);
      return zip;
    }],
  ];
  for (const [description, pack] of cases) {
    await t.test(description, () => {
      const { out, run } = extract(pack());
      throwsTypeError(run, 'Error, overlapping entries in zip file');
      assert.throws(run, { code: 'ERR_ADDON_OVERLAPPING_ENTRIES' });
      assert.equal(fs.existsSync(out), false, 'nothing written');
    });
  }

  await t.test('a package behind a stub, as self-extracting ones are, is not refused', () => {
    const zip = three();
    const { out, run } = extract(Buffer.concat([Buffer.from('MZ stub in front '.repeat(10)), zip]));
    assert.equal(run(), true);
    assert.deepEqual(Object.keys(tree(out)), ['a.txt', 'b.txt', 'c.txt']);
  });
});

test('a zip64 package reads its sizes and offsets from the extra fields', () => {
  const big = Buffer.from(Array.from({ length: 200_000 }, (_, i) => (i * 31 + (i >> 7)) & 0xff));
  // Every size and offset in the zip64 extra fields, and a zip64 end record
  // with its locator, as zip -fz writes them; made here so both targets read one.
  const { out, run } = extract(makeZip64([
    { name: 'f', data: Buffer.from('nineteen bytes long'), method: 8 },
    { name: 'sub/big.bin', data: big, method: 8 },
  ], { offsetInExtra: true, zip64End: true }));
  assert.equal(run(), true);
  assert.deepEqual(tree(out), {
    f: 'nineteen bytes long',
    'sub/': null,
    'sub/big.bin': big.toString('latin1'),
  });
});

// Packages as the tools that this machine has make them; each is extracted
// and compared with the files it was made from.
test('packages made by the usual tools extract whole', async (t) => {
  const source = freshFolder();
  const files = {
    'top.txt': 'top level\n'.repeat(50),
    'empty.txt': '',
    'nested/deeper/data.bin': Buffer.from(
      Array.from({ length: 300_000 }, (_, i) => (i * 7919 + (i >> 9)) & 0xff),
    ),
    'nested/text.txt': 'The quick brown fox jumps over the lazy dog. '.repeat(2000),
  };
  for (const [name, data] of Object.entries(files)) {
    fs.mkdirSync(path.join(source, path.dirname(name)), { recursive: true });
    fs.writeFileSync(path.join(source, name), data);
  }
  const names = Object.keys(files);
  const python = `
import sys, zipfile
mode, target = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(target, 'w') as z:
    for i, name in enumerate(sys.argv[3:]):
        method = zipfile.ZIP_STORED if i % 2 else zipfile.ZIP_DEFLATED
        with open(name, 'rb') as f:
            data = f.read()
        if mode == 'zip64':
            with z.open(zipfile.ZipInfo(name), 'w', force_zip64=True) as w:
                w.write(data)
        else:
            z.writestr(zipfile.ZipInfo(name), data, compress_type=method)
`;
  // [description, the command and its arguments, given the package's path; password]
  const tools = [
    ['Info-ZIP zip', (zip) => ['zip', '-q', '-r', zip, ...names], ''],
    [
      'Info-ZIP zip with a password',
      (zip) => ['zip', '-q', '-P', 'zip-secret', zip, ...names],
      'zip-secret',
    ],
    ['Info-ZIP zip, zip64 forced', (zip) => ['zip', '-q', '-fz', zip, ...names], ''],
    ['Python zipfile', (zip) => ['python3', '-c', python, 'plain', zip, ...names], ''],
    [
      'Python zipfile, zip64 forced',
      (zip) => ['python3', '-c', python, 'zip64', zip, ...names],
      '',
    ],
    ['bsdtar', (zip) => ['bsdtar', '--format', 'zip', '-cf', zip, ...names], ''],
    ['7-Zip', (zip) => sevenZipCommand(zip, names), ''],
    [
      '7-Zip with a password',
      (zip) =>
        sevenZipCommand(zip, names, { password: 'seven-secret', encryption: 'ZipCrypto' }),
      'seven-secret',
    ],
  ];
  for (const [description, command, password] of tools) {
    await t.test(description, (t) => {
      const folder = freshFolder();
      const zip = path.join(folder, 'made.zip');
      const [program, ...args] = command(zip);
      const made = spawnSync(program, args, { cwd: source, encoding: 'utf8' });
      if (made.error) return t.skip(`${program} is not available here`);
      assert.equal(made.status, 0, made.stderr);
      const out = path.join(folder, 'out');
      assert.equal(addon.u(zip, out, password), true);
      const written = tree(out);
      for (const [name, data] of Object.entries(files)) {
        assert.equal(written[name], Buffer.from(data).toString('latin1'), name);
      }
    });
  }
});
