'use strict';

// Zip64 packages: entries whose sizes (and local-header offset) sit in the
// zip64 extra field, with 0xFFFFFFFF in the 32-bit fields, as `zip -fz` and
// any writer of entries over 4 GiB make them.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { spawnSync } = require('node:child_process');
const { addon } = require('./support/module');
const { crc32, DEFAULT_TIME } = require('./support/zip-fixture');

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-zip64-'));
test.after(() => fs.rmSync(scratch, { recursive: true, force: true }));

const MAX32 = 0xffffffff;

function u64(value) {
  const b = Buffer.alloc(8);
  b.writeBigUInt64LE(BigInt(value));
  return b;
}

/**
 * A package whose every entry keeps its sizes in the zip64 extra field.
 * offsetInExtra: the central records' local-header offsets too.
 * zip64End: a zip64 end record and locator, with the classic end record's
 * counts and positions set to their "see zip64" values.
 */
function zip64Package(entries, { offsetInExtra = false, zip64End = false } = {}) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const { name: text, data, method } of entries) {
    const name = Buffer.from(text, 'utf8');
    const body = method === 8 ? zlib.deflateRawSync(data) : data;
    const crc = crc32(data);

    const localExtra = Buffer.concat([Buffer.from([1, 0, 16, 0]), u64(data.length), u64(body.length)]);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(45, 4);
    local.writeUInt16LE(method, 8);
    local.writeUInt32LE(DEFAULT_TIME, 10);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(MAX32, 18);
    local.writeUInt32LE(MAX32, 22);
    local.writeUInt16LE(name.length, 26);
    local.writeUInt16LE(localExtra.length, 28);
    locals.push(local, name, localExtra, body);

    const fields = [u64(data.length), u64(body.length), ...(offsetInExtra ? [u64(offset)] : [])];
    const size = Buffer.alloc(4);
    size.writeUInt16LE(1, 0);
    size.writeUInt16LE(fields.length * 8, 2);
    const centralExtra = Buffer.concat([size, ...fields]);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(45, 4);
    central.writeUInt16LE(45, 6);
    central.writeUInt16LE(method, 10);
    central.writeUInt32LE(DEFAULT_TIME, 12);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(MAX32, 20);
    central.writeUInt32LE(MAX32, 24);
    central.writeUInt16LE(name.length, 28);
    central.writeUInt16LE(centralExtra.length, 30);
    central.writeUInt32LE(offsetInExtra ? MAX32 : offset, 42);
    centrals.push(central, name, centralExtra);
    offset += local.length + name.length + localExtra.length + body.length;
  }
  const directory = Buffer.concat(centrals);
  const tail = [];
  if (zip64End) {
    const record = Buffer.alloc(56);
    record.writeUInt32LE(0x06064b50, 0);
    record.writeBigUInt64LE(44n, 4);
    record.writeUInt16LE(45, 12);
    record.writeUInt16LE(45, 14);
    record.writeBigUInt64LE(BigInt(entries.length), 24);
    record.writeBigUInt64LE(BigInt(entries.length), 32);
    record.writeBigUInt64LE(BigInt(directory.length), 40);
    record.writeBigUInt64LE(BigInt(offset), 48);
    const locator = Buffer.alloc(20);
    locator.writeUInt32LE(0x07064b50, 0);
    locator.writeBigUInt64LE(BigInt(offset + directory.length), 8);
    locator.writeUInt32LE(1, 16);
    tail.push(record, locator);
  }
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(zip64End ? 0xffff : entries.length, 8);
  end.writeUInt16LE(zip64End ? 0xffff : entries.length, 10);
  end.writeUInt32LE(zip64End ? MAX32 : directory.length, 12);
  end.writeUInt32LE(zip64End ? MAX32 : offset, 16);
  return Buffer.concat([...locals, directory, ...tail, end]);
}

// Larger than an inflate window, so the sizes matter past the first read.
const large = Buffer.from(Array.from({ length: 200_000 }, (_, i) => (i * 31 + (i >> 9)) & 0xff));
const entries = [
  { name: 'stored.txt', data: Buffer.from('stored under zip64\n'), method: 0 },
  { name: 'sub/deflated.bin', data: large, method: 8 },
  { name: 'empty.txt', data: Buffer.alloc(0), method: 8 },
];

function extract(file) {
  const out = path.join(path.dirname(file), 'out');
  assert.equal(addon.u(file, out, ''), true);
  return out;
}

test('zip64 entries with their sizes in the extra field are extracted whole', async (t) => {
  const layouts = [
    ['sizes in the extra field', {}],
    ['sizes and local-header offset in the extra field', { offsetInExtra: true }],
    ['with a zip64 end record', { offsetInExtra: true, zip64End: true }],
  ];
  for (const [label, layout] of layouts) {
    await t.test(label, () => {
      const folder = fs.mkdtempSync(path.join(scratch, 'case-'));
      const file = path.join(folder, 'package.zip');
      fs.writeFileSync(file, zip64Package(entries, layout));
      const out = extract(file);
      for (const { name, data } of entries) {
        assert.ok(fs.readFileSync(path.join(out, name)).equals(data), `${name} has its data`);
      }
    });
  }
});

test('a package made by `zip -fz` is extracted', (t) => {
  const probe = spawnSync('zip', ['-v'], { stdio: 'ignore' });
  if (probe.error || probe.status !== 0) return t.skip('the zip program is not available here');
  const folder = fs.mkdtempSync(path.join(scratch, 'zip-fz-'));
  const input = path.join(folder, 'in');
  fs.mkdirSync(input);
  fs.writeFileSync(path.join(input, 'f.txt'), 'hello zip64 world\n');
  fs.writeFileSync(path.join(input, 'large.bin'), large);
  const made = spawnSync('zip', ['-q', '-fz', path.join(folder, 'package.zip'), 'f.txt', 'large.bin'], {
    cwd: input,
    encoding: 'utf8',
  });
  assert.equal(made.status, 0, made.stderr);
  const out = extract(path.join(folder, 'package.zip'));
  assert.equal(fs.readFileSync(path.join(out, 'f.txt'), 'utf8'), 'hello zip64 world\n');
  assert.ok(fs.readFileSync(path.join(out, 'large.bin')).equals(large));
});
