'use strict';

// The Windows build under Wine writing into a tmpfs (mounted here, on the
// Linux side) with few inodes: the system's "disk full" on making a folder
// or a file fails the call as on POSIX, in every form, with the Windows
// error as the cause.
//
// Run by scripts/test.js win32-ia32 with the Linux node, after the build.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const {
  PASSWORD,
  forms,
  makePackage,
  assertFailedAtOneEntry,
  mountSmallTmpfs,
} = require('../js/support/resources');

const root = path.resolve(__dirname, '..', '..');
const nodeSh = path.join(root, 'scripts', 'win32', 'node.sh');
const addonPath = process.env.ADDON_MODULE || path.join(root, 'build', 'win32-ia32', 'addon.node');
const child = path.join(root, 'test', 'js', 'support', 'resources-child.js');
const ERROR_DISK_FULL = 112;

test(
  'a file system out of inodes fails the call at the entry that meets it, under Wine',
  {
    skip:
      (process.platform !== 'linux' || !fs.existsSync(addonPath)) &&
      'needs Linux, Wine and the Windows build',
    timeout: 240_000,
  },
  (t) => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-win-resources-'));
    t.after(() => fs.rmSync(folder, { recursive: true, force: true }));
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
        const run = spawnSync(
          'bash',
          [
            nodeSh,
            child,
            JSON.stringify({ form, threads, free: -1, archive, target, password: PASSWORD }),
          ],
          {
            encoding: 'utf8',
            env: { ...process.env, ADDON_MODULE: addonPath },
          },
        );
        assert.equal(run.status, 0, run.stderr);
        const outcome = JSON.parse(run.stdout);
        failedAt.add(
          assertFailedAtOneEntry(
            outcome,
            target,
            { code: 'ERROR_DISK_FULL', errno: ERROR_DISK_FULL, syscalls: ['NtCreateFile'] },
            label,
          ),
        );
      } finally {
        mount.unmount();
      }
    }
    assert.equal(failedAt.size, 1, `every form fails at the same entry: ${[...failedAt]}`);
  },
);
