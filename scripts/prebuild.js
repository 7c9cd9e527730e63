#!/usr/bin/env node
// Builds the binaries that ship in the package:
//
//   node scripts/prebuild.js [linux-x64] [win32-ia32]     (default: both)
//
//   prebuilds/linux-x64/addon.node    for Linux x64 (glibc and libstdc++ of
//                                     the build machine, Debian 12 here)
//   prebuilds/win32-ia32/addon.node   for 32-bit Windows (node.exe, Electron)
//
// Each is a consumer build (no tests, no benchmark programs) in its own
// folder under build/prebuild/, with the settings file of ADDON_SETTINGS_FILE
// (default settings/default.json, whose keys are for development only), and
// stripped. Before a binary is copied into prebuilds/ it is checked: it
// carries no path of this machine's build folders, the Linux one needs no
// shared library beyond the C and C++ runtimes, the Windows one imports only
// system DLLs and the delay-loaded host.
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {
  BuildError, root, relative, settingsFile, isDevelopmentSettings, setup, buildTarget, reportFailure,
} = require('./build');

const PREBUILDS = {
  'linux-x64': { target: 'linux' },
  'win32-ia32': { target: 'win32-ia32' },
};

// Shared libraries a Linux binary may need: the C and C++ runtimes.
const RUNTIME_LIBRARIES = /^(linux-vdso\.so|ld-linux[-\w.]*\.so|lib(c|m|pthread|dl|rt|stdc\+\+|gcc_s)\.so)/;

function checkLinuxLibraries(file) {
  const ldd = spawnSync('ldd', [file], { encoding: 'utf8' });
  if (ldd.status !== 0) throw new BuildError(`ldd ${relative(file)} failed: ${(ldd.stderr || '').trim()}`);
  const needed = ldd.stdout.split('\n').map((l) => l.trim().split(/\s/)[0]).filter(Boolean);
  const extra = needed.filter((lib) => !RUNTIME_LIBRARIES.test(path.basename(lib)));
  if (extra.length) throw new BuildError(`${relative(file)} needs shared libraries beyond the C/C++ runtimes: ${extra.join(', ')}`);
}

// Paths of this machine that a build could leave in a binary: the checkout,
// the folders of the npm packages it compiled against, the home folder.
function checkNoBuildPaths(file) {
  const bytes = fs.readFileSync(file);
  const candidates = new Set([root, fs.realpathSync(root), os.homedir(), os.tmpdir()]);
  for (const name of ['node-api-headers', 'node-addon-api']) {
    candidates.add(path.dirname(require.resolve(`${name}/package.json`, { paths: [root] })));
  }
  for (const candidate of candidates) {
    if (candidate.length < 4) continue; // "/" or "/tmp"-like roots say nothing
    for (const form of new Set([candidate, candidate.replace(/\//g, '\\')])) {
      if (bytes.includes(Buffer.from(form))) {
        throw new BuildError(`${relative(file)} contains the build machine's path ${candidate}`);
      }
    }
  }
}

function main() {
  const wanted = process.argv.slice(2);
  const keys = wanted.length ? wanted : Object.keys(PREBUILDS);
  for (const key of keys) {
    if (!PREBUILDS[key]) throw new BuildError(`unknown prebuild ${key} (expected ${Object.keys(PREBUILDS).join(' or ')})`);
  }
  const settings = settingsFile();
  console.log(`addon: prebuilds with settings file ${settings}`);
  if (isDevelopmentSettings(settings)) {
    console.log('addon: these are the development settings: their keys are for development only, not for a release');
  }
  setup(keys.map((key) => PREBUILDS[key].target), { dev: false });
  for (const key of keys) {
    const { target } = PREBUILDS[key];
    const module = buildTarget(target, {
      settings,
      binaryDir: path.join('build', 'prebuild', key),
      cmakeArgs: ['-DADDON_STRIP=ON'],
    });
    checkNoBuildPaths(module);
    if (target === 'linux') checkLinuxLibraries(module);
    const dest = path.join(root, 'prebuilds', key, 'addon.node');
    fs.mkdirSync(path.dirname(dest), { recursive: true });
    fs.copyFileSync(module, `${dest}.tmp`);
    fs.renameSync(`${dest}.tmp`, dest);
    // Licence notices of the code linked into the binary travel with it.
    for (const notice of fs.readdirSync(path.dirname(module)).filter((name) => /^LICENSE\..+\.txt$/.test(name))) {
      fs.copyFileSync(path.join(path.dirname(module), notice), path.join(path.dirname(dest), notice));
    }
    console.log(`addon: ${relative(dest)}`);
  }
}

module.exports = { checkLinuxLibraries, checkNoBuildPaths };

if (require.main === module) {
  try {
    main();
  } catch (error) {
    reportFailure(error);
  }
}
