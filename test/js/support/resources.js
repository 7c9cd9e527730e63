// What the tests of running out of descriptors and inodes share
// (test/js/resources.test.js on POSIX, test/win32/resources.test.js for the
// Windows build under Wine): the package, the forms, the check of what a
// failed extraction left, and a tmpfs with few inodes.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { temporaries } = require('./extraction-helpers');
const { writePackageFile } = require('./packages');

const PASSWORD = 'resources';
const COUNT = 120;
const names = Array.from({ length: COUNT }, (_, i) => `dir-${String(i).padStart(3, '0')}/file.txt`);
const contentOf = (name) => `content of ${name}\n`;

const forms = [
  { form: 'u', threads: 1 },
  { form: 'extract', threads: 1 },
  { form: 'extract', threads: 4 },
];

// What the failed extraction left: the failing entry from the message, and
// every file below the target, each checked against its entry's content.
// `expected`: the cause's { code, errno, syscalls it may come from }.
function assertFailedAtOneEntry(outcome, target, expected, label) {
  assert.ok(
    outcome.error,
    `${label}: the call fails (it answered ${JSON.stringify(outcome.value)})`,
  );
  const { className, message, code, resultCode, cause } = outcome.error;
  assert.equal(className, 'TypeError', label);
  assert.equal(code, 'ERR_ADDON_OUT_OF_RESOURCES', `${label}: ${message}`);
  assert.equal(resultCode, -1, label);
  const failed = /^Error -1 reading internal file '(.+)' in zip$/.exec(message)?.[1];
  assert.ok(names.includes(failed), `${label}: the message names the entry: ${message}`);
  assert.equal(cause.code, expected.code, label);
  assert.equal(cause.errno, expected.errno, label);
  assert.ok(expected.syscalls.includes(cause.syscall), `${label}: ${cause.syscall}`);
  assert.match(cause.message, new RegExp(`^${expected.code}: .+, ${cause.syscall}$`), label);

  const before = names.slice(0, names.indexOf(failed));
  assert.ok(before.length > 0, `${label}: the call failed mid-walk, not at its first entry`);
  const written = names.filter((name) => fs.existsSync(path.join(target, name)));
  assert.deepEqual(
    written,
    before,
    `${label}: the files before the failing entry stay, none after it`,
  );
  for (const name of written)
    assert.equal(fs.readFileSync(path.join(target, name), 'utf8'), contentOf(name), name);
  assert.deepEqual(temporaries(target), [], `${label}: no temporary file is left`);
  return failed;
}

function makePackage(folder) {
  const archive = path.join(folder, 'package.zip');
  writePackageFile(
    archive,
    names.map((name) => ({ name, data: Buffer.from(contentOf(name)), password: PASSWORD })),
  );
  return archive;
}


// A tmpfs of its own, or why there is none.
function mountSmallTmpfs(folder, inodes) {
  if (process.platform !== 'linux') return { skip: 'needs Linux to mount a tmpfs' };
  if (process.getuid() !== 0) return { skip: 'needs root to mount a tmpfs' };
  const mounted = spawnSync(
    'mount',
    ['-t', 'tmpfs', '-o', `size=8m,nr_inodes=${inodes}`, 'tmpfs', folder],
    { encoding: 'utf8' },
  );
  if (mounted.status !== 0)
    return { skip: `could not mount a tmpfs: ${(mounted.stderr || String(mounted.error)).trim()}` };
  return { unmount: () => spawnSync('umount', [folder]) };
}


module.exports = { PASSWORD, names, forms, makePackage, assertFailedAtOneEntry, mountSmallTmpfs };
