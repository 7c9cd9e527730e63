// Runs node as another user, for the cases that root must run as an ordinary
// user to see what that user meets (a read-only file, say).
//
// The child's environment is built for that user, not inherited: the test
// runner's NODE_OPTIONS and preloads may name files inside the checkout, and
// the checkout may lie where the user cannot go (under a home folder of mode
// 0700), so node would stop before the case began. Only what the user can
// reach is handed on: the sanitizer runtime that the instrumented module
// needs lies in the system's library folder, readable by all.
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const NOBODY = 65534;

// Whether a user who is neither the owner nor in the group can read `file`:
// it is readable by others and every folder above it is searchable by others.
function reachableByOthers(file, { execute = false } = {}) {
  let stat;
  try {
    stat = fs.statSync(file);
  } catch {
    return false;
  }
  if ((stat.mode & (execute ? 0o005 : 0o004)) !== (execute ? 0o005 : 0o004)) return false;
  for (let folder = path.dirname(path.resolve(file)); ; folder = path.dirname(folder)) {
    if ((fs.statSync(folder).mode & 0o001) === 0) return false;
    if (path.dirname(folder) === folder) return true;
  }
}

/**
 * Why `folder` cannot be used for a run as another user, or null when it can:
 * node itself and the folder must be reachable, and so must every preloaded
 * library the sanitizer run asks for.
 */
function unreachableForOthers(folder) {
  if (!reachableByOthers(process.execPath, { execute: true })) {
    return `node (${process.execPath}) cannot be run by another user`;
  }
  if (!reachableByOthers(path.join(folder, '.'), { execute: true })) {
    return `the scratch folder ${folder} cannot be entered by another user (set TMPDIR to one ` +
      `that can)`;
  }
  const preloads = (process.env.LD_PRELOAD || '').split(/[\s:]+/).filter(Boolean);
  const hidden = preloads.filter((file) => !reachableByOthers(file));
  if (hidden.length) return `the preloaded ${hidden.join(', ')} cannot be read by another user`;
  return null;
}

/** The environment of a child that runs as another user, with `home` as its home. */
function environmentFor(home) {
  const env = { PATH: '/usr/local/bin:/usr/bin:/bin', HOME: home, LANG: 'C.UTF-8' };
  for (const name of ['LD_PRELOAD', 'ASAN_OPTIONS', 'UBSAN_OPTIONS', 'TZ']) {
    if (process.env[name]) env[name] = process.env[name];
  }
  return env;
}

/** node with `args` as `uid`:`gid`, in `folder`, which also serves as its home. */
function runNodeAs(uid, gid, folder, args) {
  return spawnSync(process.execPath, args, {
    cwd: folder,
    env: environmentFor(folder),
    uid,
    gid,
    encoding: 'utf8',
  });
}

module.exports = { NOBODY, reachableByOthers, unreachableForOthers, environmentFor, runNodeAs };
