// Tests for the throwaway proof addon; run with `node --test` on Linux or
// under Wine (scripts/win32/node.sh --test ...).
//   PROOF_ADDON      path of addon.node to load (required)
//   PROOF_WITH_DEPS  "1": the addon must include the zlib/minizip/jsoncpp part
//   PROOF_HOST       expected file name of the host executable (electron.exe)
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');

const addonPath = process.env.PROOF_ADDON;
assert.ok(addonPath, 'PROOF_ADDON must name the addon to test');
const addon = require(path.resolve(addonPath));

test('registers through the start-up hook and exports hello()', () => {
  assert.strictEqual(typeof addon.hello, 'function');
  assert.strictEqual(addon.hello(), 'hello from addon');
});

test('runs in the expected host', { skip: !process.env.PROOF_HOST }, () => {
  assert.strictEqual(path.win32.basename(process.execPath).toLowerCase(), process.env.PROOF_HOST);
});

test('C++ exceptions become JavaScript errors', () => {
  assert.throws(() => addon.fail(), { name: 'Error', message: 'addon failed after inner' });
});

test('threads and mutexes work', () => {
  assert.strictEqual(addon.countWithThreads(4, 20000), 80000);
});

const withDeps = process.env.PROOF_WITH_DEPS === '1';

test('static libraries are linked in', { skip: !withDeps }, async (t) => {
  await t.test('zlib', () => {
    assert.match(addon.zlibVersion(), /^1\.\d+\.\d+/);
  });

  await t.test('jsoncpp', () => {
    assert.strictEqual(addon.jsonCompact('{ "a" : [1, 2.5], "b": "\u00e9" }'), '{"a":[1,2.5],"b":"\u00e9"}');
    assert.throws(() => addon.jsonCompact('{"a": '), /bad JSON/);
  });

  await t.test('minizip reads stored and deflated entries', () => {
    const stored = 'stored entry\n';
    const deflated = 'deflated entry '.repeat(200);
    const file = writeZip([
      { name: 'a.txt', text: stored, method: 0 },
      { name: 'dir/b.txt', text: deflated, method: 8 },
    ]);
    assert.deepStrictEqual(addon.readZip(file), [
      { name: 'a.txt', size: stored.length, text: stored },
      { name: 'dir/b.txt', size: deflated.length, text: deflated },
    ]);
  });

  await t.test('minizip reports a bad CRC', () => {
    const file = writeZip([{ name: 'bad.txt', text: 'payload', method: 8, badCrc: true }]);
    assert.throws(() => addon.readZip(file), /cannot read entry bad\.txt/);
  });

  await t.test('minizip reports a missing file', () => {
    assert.throws(() => addon.readZip(path.join(os.tmpdir(), 'no-such-file.zip')), /cannot open zip/);
  });
});

// Writes a minimal zip archive and returns its path.
function writeZip(entries) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'proof-zip-'));
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const e of entries) {
    const name = Buffer.from(e.name);
    const raw = Buffer.from(e.text);
    const data = e.method === 8 ? zlib.deflateRawSync(raw) : raw;
    const crc = (zlib.crc32(raw) ^ (e.badCrc ? 1 : 0)) >>> 0;
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(e.method, 8);
    local.writeUInt16LE(0x21, 12); // 1980-01-01
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(raw.length, 22);
    local.writeUInt16LE(name.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(e.method, 10);
    central.writeUInt16LE(0x21, 14);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(raw.length, 24);
    central.writeUInt16LE(name.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, name, data);
    centrals.push(central, name);
    offset += local.length + name.length + data.length;
  }
  const cd = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(cd.length, 12);
  end.writeUInt32LE(offset, 16);
  const file = path.join(dir, 'test.zip');
  fs.writeFileSync(file, Buffer.concat([...locals, cd, end]));
  return file;
}
