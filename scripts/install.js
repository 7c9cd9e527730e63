#!/usr/bin/env node
// The package's install step (npm runs it after installing the package).
//
// - With prebuilds/<platform>-<arch>/addon.node in the package: loads it once
//   in a child process and, when it loads, builds nothing (no compiler, cmake
//   or apt needed). When it does not load (an older C library, say), says why
//   and builds from source.
// - Without one: builds from source (scripts/build.js) on Linux; elsewhere
//   says in one line what to do instead.
//
// A consumer's build makes the module alone. `npm install` run in this
// package's own folder (a development checkout) always builds from source,
// with the C++ tests, benchmark programs and warnings as errors.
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

// npm links a dependency given as a folder (`npm install ../addon`) and
// installs none of that folder's own dependencies; fetch the two the build
// needs into it, as they would be in a checkout after `npm install`.
function linkedFolderDependencies() {
  const missing = ['node-api-headers', 'node-addon-api'].filter((name) => {
    try {
      require.resolve(`${name}/package.json`, { paths: [root] });
      return false;
    } catch {
      return true;
    }
  });
  if (!missing.length || root.split(path.sep).includes('node_modules') || !process.env.npm_execpath) return;
  console.log(`addon: installing ${missing.join(', ')} into the linked folder ${root}`);
  const npm = spawnSync(
    process.execPath,
    [process.env.npm_execpath, 'install', '--omit=dev', '--ignore-scripts', '--no-save', '--no-audit', '--no-fund'],
    { cwd: root, stdio: ['ignore', 'ignore', 'inherit'] },
  );
  if (npm.status !== 0) console.error(`addon: npm install in ${root} failed`);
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
  linkedFolderDependencies();
  const { modules, settings } = build(['linux'], { dev });
  console.log(`addon: built ${relative(modules[0])} with settings ${relative(settings)}`);
}

try {
  main();
} catch (error) {
  reportFailure(error);
}
