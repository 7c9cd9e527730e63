#!/usr/bin/env node
// The package's install step (npm runs it after installing the package).
//
// - With prebuilds/<platform>-<arch>/addon.node in the package: loads it once
//   in a child process and, when it loads, builds nothing (no compiler or
//   cmake needed). When it does not load (an older C library, say), says why
//   and builds from source.
// - Without one: builds from source (scripts/build.js) on Linux; elsewhere
//   says in one line what to do instead.
//
// A consumer's build makes the module alone, from the dependency sources the
// package carries: it installs nothing and fetches nothing (no apt, no sudo,
// no network), and needs only a C/C++ compiler, cmake and make. `npm install`
// run in this package's own folder (a development checkout) always builds
// from source, with the C++ tests, benchmark programs and warnings as errors,
// and its setup installs the Debian packages and fetches the sources.
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { build, reportFailure, relative, root } = require('./build');

const key = `${process.platform}-${process.arch}`;
const prebuilt = path.join(root, 'prebuilds', key, 'addon.node');

function inside(folder, parent) {
  const rel = path.relative(parent, folder);
  return !rel.startsWith('..') && !path.isAbsolute(rel);
}

// npm sets INIT_CWD to the folder where it was run: this package's own
// folder (or one below it, outside node_modules) for a development install.
function developmentInstall() {
  if (!process.env.INIT_CWD) return false;
  const from = fs.realpathSync(path.resolve(process.env.INIT_CWD));
  const self = fs.realpathSync(root);
  return inside(from, self) && !inside(from, path.join(self, 'node_modules'));
}

// Loads the binary in a fresh node; returns null when it loads, else the reason.
function loadProblem(file) {
  const child = spawnSync(process.execPath, ['-e', 'require(process.argv[1])', file], { encoding: 'utf8' });
  if (child.status === 0) return null;
  const lines = `${child.stderr || ''}`.split('\n').map((l) => l.trim());
  return lines.find((l) => /^\w*Error\b/.test(l)) || lines.find(Boolean) || `exit status ${child.status}`;
}

function main() {
  const dev = developmentInstall();
  if (!dev && fs.existsSync(prebuilt)) {
    const problem = loadProblem(prebuilt);
    if (!problem) {
      console.log(`addon: using the prebuilt ${relative(prebuilt)}`);
      return;
    }
    console.log(`addon: the prebuilt ${relative(prebuilt)} does not load here (${problem}); building from source`);
  }
  if (process.platform !== 'linux') {
    console.error(
      `addon: no prebuilt binary for ${key} in this package, and a build from source needs Linux (Debian, bash, cmake): ` +
        'on Linux run `npm run prebuild` (it makes prebuilds/linux-x64 and prebuilds/win32-ia32), `npm pack`, and install that tarball',
    );
    process.exitCode = 1;
    return;
  }
  const { modules, settings } = build(['linux'], { dev, fetch: dev });
  console.log(`addon: built ${relative(modules[0])} with settings ${relative(settings)}`);
}

try {
  main();
} catch (error) {
  reportFailure(error);
}
