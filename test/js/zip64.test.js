'use strict';

// Zip64 packages: entries whose sizes (and local-header offset) sit in the
// zip64 extra field, with 0xFFFFFFFF in the 32-bit fields, as `zip -fz` and
// any writer of entries over 4 GiB make them.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { addon } = require('./support/module');
const { makeZip64 } = require('./support/zip-fixture');

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-zip64-'));
test.after(() => fs.rmSync(scratch, { recursive: true, force: true }));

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
      fs.writeFileSync(file, makeZip64(entries, layout));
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
  const made = spawnSync(
    'zip',
    ['-q', '-fz', path.join(folder, 'package.zip'), 'f.txt', 'large.bin'],
    {
      cwd: input,
      encoding: 'utf8',
    },
  );
  assert.equal(made.status, 0, made.stderr);
  const out = extract(path.join(folder, 'package.zip'));
  assert.equal(fs.readFileSync(path.join(out, 'f.txt'), 'utf8'), 'hello zip64 world\n');
  assert.ok(fs.readFileSync(path.join(out, 'large.bin')).equals(large));
});
