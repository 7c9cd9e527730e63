'use strict';

// Running out of descriptors or inodes while the folders and files of a
// package are made fails the call; it is no reason to skip entries. Each
// extraction runs in a process of its own: under a low `ulimit -n` with all
// but a few descriptors taken, and into a tmpfs mounted with few inodes
// (where this process may mount one). Every form (u; extract at 1 and 4
// threads) must fail at the same entry, with the system's error as the
// cause, keep the files written before it and leave no temporary file.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { scratchSpace } = require('./support/extraction-helpers');
const {
  PASSWORD,
  forms,
  makePackage,
  assertFailedAtOneEntry,
  mountSmallTmpfs,
} = require('./support/resources');

const { freshFolder } = scratchSpace(test, 'resources');
const child = path.join(__dirname, 'support', 'resources-child.js');

function runChild(options, { descriptorLimit } = {}) {
  const args = [child, JSON.stringify(options)];
  const result =
    descriptorLimit === undefined
      ? spawnSync(process.execPath, args, { encoding: 'utf8' })
      : spawnSync(
          'sh',
          ['-c', `ulimit -n ${descriptorLimit} && exec "$0" "$@"`, process.execPath, ...args],
          { encoding: 'utf8' },
        );
  assert.equal(result.status, 0, result.stderr);
  return JSON.parse(result.stdout);
}

// The sanitizers' runtime checks whether memory is readable through a pipe
// of its own, which a full descriptor table refuses it, and then reports a
// false error; the case of the tmpfs below runs the same code under them.
const descriptorsSkip =
  (process.platform === 'win32' &&
    'needs a POSIX shell for ulimit (the Windows build has its own case in test/win32)') ||
  (/libclang_rt\.asan/.test(process.env.LD_PRELOAD || '') &&
    'the sanitizer runtime needs descriptors of its own for its checks');

test(
  'a full descriptor table fails the call at the entry that meets it',
  { skip: descriptorsSkip },
  (t) => {
    const folder = freshFolder();
    const archive = makePackage(folder);
    const failedAt = new Set();
    for (const { form, threads } of forms) {
      const label = `${form} at ${threads} thread(s)`;
      const target = path.join(folder, `out-${form}-${threads}`);
      // The walk keeps up to a quarter of the limit in folders open, far more
      // than the few descriptors left to it.
      const outcome = runChild(
        { form, threads, free: 6, archive, target, password: PASSWORD },
        { descriptorLimit: 256 },
      );
      failedAt.add(
        assertFailedAtOneEntry(
          outcome,
          target,
          { code: 'EMFILE', errno: os.constants.errno.EMFILE, syscalls: ['openat', 'mkdirat'] },
          label,
        ),
      );
    }
    assert.equal(failedAt.size, 1, `every form fails at the same entry: ${[...failedAt]}`);
    t.diagnostic(`failed at ${[...failedAt]}`);
  },
);

test(
  'an atomic extraction that runs out of descriptors fails and leaves the target as it was',
  { skip: descriptorsSkip },
  () => {
    const folder = freshFolder();
    const archive = makePackage(folder);
    for (const atomic of ['create', 'replace']) {
      const target = path.join(folder, `atomic-${atomic}`);
      if (atomic === 'replace') {
        fs.mkdirSync(target);
        fs.writeFileSync(path.join(target, 'old.txt'), 'old');
      }
      const outcome = runChild(
        { form: 'extract', threads: 4, free: 6, archive, target, password: PASSWORD, atomic },
        { descriptorLimit: 256 },
      );
      assert.equal(
        outcome.error?.code,
        'ERR_ADDON_OUT_OF_RESOURCES',
        `${atomic}: ${JSON.stringify(outcome)}`,
      );
      assert.equal(outcome.error.cause.code, 'EMFILE', atomic);
      assert.deepEqual(
        fs.readdirSync(folder).filter((name) => name.includes('.addon-staging-')),
        [],
        `${atomic}: no staging folder is left`,
      );
      if (atomic === 'replace') assert.deepEqual(fs.readdirSync(target), ['old.txt']);
      else assert.equal(fs.existsSync(target), false);
    }
  },
);

test('a file system out of inodes fails the call at the entry that meets it', (t) => {
  const folder = freshFolder();
  const archive = makePackage(folder);
  const failedAt = new Set();
  for (const { form, threads } of forms) {
    const label = `${form} at ${threads} thread(s)`;
    const target = path.join(folder, `tmpfs-${form}-${threads}`);
    fs.mkdirSync(target);
    const mount = mountSmallTmpfs(target, 48);
    if (mount.skip) {
      t.skip(mount.skip);
      return;
    }
    try {
      const outcome = runChild({ form, threads, free: -1, archive, target, password: PASSWORD });
      failedAt.add(
        assertFailedAtOneEntry(
          outcome,
          target,
          { code: 'ENOSPC', errno: os.constants.errno.ENOSPC, syscalls: ['openat', 'mkdirat'] },
          label,
        ),
      );
    } finally {
      mount.unmount();
    }
  }
  assert.equal(failedAt.size, 1, `every form fails at the same entry: ${[...failedAt]}`);
  t.diagnostic(`failed at ${[...failedAt]}`);
});
