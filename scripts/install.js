#!/usr/bin/env node
// The package's install step (npm runs it after installing the package).
//
// - With prebuilds/<platform>-<arch>/addon.node in the package: loads it once
//   in a child process and, when it loads, builds nothing (no compiler, cmake
//   or apt needed). When it does not load (an older C library, say), the
//   install fails with the reason and the command that builds the module
//   from source with the application's settings file: a build with other
//   keys than the prebuilt ones never happens unasked.
// - Without one: builds from source (scripts/build.js) on Linux, which needs
//   the application's settings file (ADDON_SETTINGS_FILE); elsewhere says in
//   one line what to do instead.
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
const {
  BuildError,
  MAKE_SETTINGS,
  build,
  developmentCheckout,
  developmentSettingsAllowed,
  describeSettings,
  packageName,
  reportFailure,
  relative,
  root,
  settingsFile,
} = require('./build');

const key = `${process.platform}-${process.arch}`;
const prebuilt = path.join(root, 'prebuilds', key, 'addon.node');

// Loads the binary in a fresh node; returns null when it loads, else the
// reason: the signal that ended the loading (a binary cut short can die of
// SIGBUS), or the loader's error text ("invalid ELF header", a GLIBC version
// not found).
function loadProblem(file) {
  const child = spawnSync(process.execPath, ['-e', 'require(process.argv[1])', file], {
    encoding: 'utf8',
  });
  if (child.status === 0) return null;
  if (child.error) return `it could not be tried: ${child.error.message}`;
  if (child.signal) return `loading it ended the process with ${child.signal}`;
  const lines = `${child.stderr || ''}`.split('\n').map((l) => l.trim());
  const error = lines.find((l) => /^\w*Error\b/.test(l));
  return (
    error?.replace(/^\w*Error: /, '') ||
    lines.find(Boolean) ||
    `loading it exited with status ${child.status}`
  );
}

// npm links a dependency given as a folder (`npm install ../addon`) and
// installs none of that folder's own dependencies; the build needs two of
// them, and the folder is not the application's to install into.
function checkLinkedFolder() {
  if (root.split(path.sep).includes('node_modules')) return;
  const missing = ['node-api-headers', 'node-addon-api'].filter((name) => {
    try {
      require.resolve(`${name}/package.json`, { paths: [root] });
      return false;
    } catch {
      return true;
    }
  });
  if (missing.length) {
    throw new BuildError(
      `the linked folder ${root} lacks its own dependencies (${missing.join(', ')}): ` +
        'run `npm install` in that folder, then install again',
    );
  }
}

function main() {
  const checkout = developmentCheckout();
  if (!checkout && fs.existsSync(prebuilt)) {
    const problem = loadProblem(prebuilt);
    if (!problem) {
      console.log(`addon: using the prebuilt ${relative(prebuilt)}`);
      return;
    }
    const chosen = process.env.ADDON_SETTINGS_FILE || developmentSettingsAllowed();
    if (!chosen) {
      throw new BuildError(
        `the prebuilt ${relative(prebuilt)} does not load here (${problem}): ` +
          "build it from source with the application's settings file, " +
          `\`ADDON_SETTINGS_FILE=/path/to/settings.json npm rebuild ${packageName}\` ` +
          `(${MAKE_SETTINGS})`,
      );
    }
    console.log(
      `addon: the prebuilt ${relative(prebuilt)} does not load here (${problem}); ` +
        'building from source',
    );
  }
  if (process.platform !== 'linux') {
    console.error(
      `addon: no prebuilt binary for ${key} in this package, ` +
        'and a build from source needs Linux (Debian, bash, cmake): on Linux run ' +
        '`npm run prebuild` (it makes prebuilds/linux-x64 and prebuilds/win32-ia32), ' +
        '`npm pack`, and install that tarball',
    );
    process.exitCode = 1;
    return;
  }
  const settings = settingsFile(process.env, { checkout });
  checkLinkedFolder();
  const { modules } = build(['linux'], { dev: checkout, fetch: checkout, settings, checkout });
  console.log(`addon: built ${relative(modules[0])} with ${describeSettings(settings)}`);
}

try {
  main();
} catch (error) {
  reportFailure(error);
}
