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
// folder under build/prebuild/, removed once the binary is copied out, with
// the settings file of ADDON_SETTINGS_FILE, and stripped. The development
// settings (settings/default.json, whose keys are public) are refused unless
// ADDON_DEVELOPMENT_SETTINGS=1 asks for them. Before a binary is copied into
// prebuilds/ it is checked: it carries no path of this machine's build
// folders, the Linux one needs no shared library beyond the C and C++
// runtimes, the Windows one imports only system DLLs and the delay-loaded host.
//
// Beside them it writes prebuilds/BUILD-INFO.json, the manifest of what went
// into them (the commit, the settings' fingerprint, each binary's SHA-256,
// compilers and flags, each dependency's pinned version and source hashes),
// and prebuilds/sbom.cdx.json, the same as a CycloneDX SBOM (build-info.js).
// The same commit and settings give the same bytes of all of them:
// `npm run verify-build -- FOLDER` rebuilds and compares (verify-build.js).
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {
  BuildError,
  MAKE_SETTINGS,
  root,
  relative,
  settingsFile,
  describeSettings,
  developmentSettingsAllowed,
  setup,
  buildOutside,
  reportFailure,
  commitTime,
} = require('./build');
const { readPolicy } = require('./pack-sources');
const {
  targetInfo,
  checkoutState,
  manifest,
  writeBuildInfo,
  readManifest,
  fileSha256,
} = require('./build-info');

const PREBUILDS = {
  'linux-x64': { target: 'linux' },
  'win32-ia32': { target: 'win32-ia32' },
};

// Shared libraries a Linux binary may need: the C and C++ runtimes.
const RUNTIME_LIBRARIES =
  /^(linux-vdso\.so|ld-linux[-\w.]*\.so|lib(c|m|pthread|dl|rt|stdc\+\+|gcc_s)\.so)/;

function checkLinuxLibraries(file) {
  const ldd = spawnSync('ldd', [file], { encoding: 'utf8' });
  if (ldd.status !== 0)
    throw new BuildError(`ldd ${relative(file)} failed: ${(ldd.stderr || '').trim()}`);
  const needed = ldd.stdout
    .split('\n')
    .map((l) => l.trim().split(/\s/)[0])
    .filter(Boolean);
  const extra = needed.filter((lib) => !RUNTIME_LIBRARIES.test(path.basename(lib)));
  if (extra.length)
    throw new BuildError(
      `${relative(file)} needs shared libraries beyond the C/C++ runtimes: ${extra.join(', ')}`,
    );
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

/**
 * Builds the prebuild `key` with `settings` into `folder`/<key>/addon.node,
 * beside the licences of what is linked into it, in build/<work>/<key>, a
 * folder removed once the binary is copied out. Returns what the manifest
 * says of it (build-info.js targetInfo), read from the build folder first.
 */
function buildPrebuild(key, settings, folder, work = 'prebuild') {
  const { target } = PREBUILDS[key];
  const dest = path.join(folder, key, 'addon.node');
  const buildDir = path.join(root, 'build', work, key);
  let info;
  // The binary is checked in the build folder, before it is copied out.
  const checked = (module) => {
    checkNoBuildPaths(module);
    if (target === 'linux') checkLinuxLibraries(module);
    info = targetInfo({ root, buildDir, module, file: `${key}/addon.node` });
    fs.mkdirSync(path.dirname(dest), { recursive: true });
    for (const licence of fs
      .readdirSync(path.dirname(module))
      .filter((name) => name.startsWith('LICENSE.'))) {
      fs.copyFileSync(
        path.join(path.dirname(module), licence),
        path.join(path.dirname(dest), licence),
      );
    }
    return module;
  };
  buildOutside(target, dest, buildDir, {
    settings,
    cmakeArgs: ['-DADDON_STRIP=ON'],
    check: checked,
  });
  return info;
}

/** SOURCE_DATE_EPOCH for this process and its builds: the commit's time unless set. */
function useCommitTime() {
  if (process.env.SOURCE_DATE_EPOCH) return;
  const time = commitTime();
  if (time) process.env.SOURCE_DATE_EPOCH = time;
}

/**
 * The manifest entries of the other prebuilds that a partial run keeps: those
 * of the same commit and settings whose binaries are still the ones listed.
 */
function keptTargets(folder, fingerprint, commit, built) {
  let previous;
  try {
    previous = readManifest(folder);
  } catch {
    return {};
  }
  const kept = {};
  for (const [key, target] of Object.entries(previous.targets || {})) {
    if (built.includes(key) || !PREBUILDS[key]) continue;
    const file = path.join(folder, key, 'addon.node');
    if (
      previous.settingsFingerprint === fingerprint &&
      previous.commit === commit &&
      commit &&
      fs.existsSync(file) &&
      fileSha256(file) === target.sha256
    ) {
      kept[key] = target;
    } else if (fs.existsSync(file)) {
      console.log(
        `addon: ${relative(file)} is from another build: it is not in the manifest ` +
          '(run `npm run prebuild` for every target)',
      );
    }
  }
  return kept;
}

function main() {
  const wanted = process.argv.slice(2);
  const keys = wanted.length ? wanted : Object.keys(PREBUILDS);
  for (const key of keys) {
    if (!PREBUILDS[key])
      throw new BuildError(
        `unknown prebuild ${key} (expected ${Object.keys(PREBUILDS).join(' or ')})`,
      );
  }
  const settings = settingsFile();
  if (settings.development && !developmentSettingsAllowed()) {
    throw new BuildError(
      `the prebuilds would carry the development settings (${relative(settings.file)}), ` +
        'whose keys are public: ' +
        `set ADDON_SETTINGS_FILE to the application's settings file (${MAKE_SETTINGS}), ` +
        'or set ADDON_DEVELOPMENT_SETTINGS=1 to build them with the development settings anyway',
    );
  }
  console.log(`addon: prebuilds with ${describeSettings(settings)}`);
  useCommitTime();
  setup(
    keys.map((key) => PREBUILDS[key].target),
    { dev: false },
  );
  const folder = path.join(root, 'prebuilds');
  const targets = {};
  for (const key of keys) {
    targets[key] = buildPrebuild(key, settings, folder);
    console.log(`addon: ${relative(path.join(folder, key, 'addon.node'))}`);
  }
  const { commit } = checkoutState(root);
  const all = { ...keptTargets(folder, settings.fingerprint, commit, keys), ...targets };
  const sorted = Object.fromEntries(
    Object.keys(PREBUILDS)
      .filter((key) => all[key])
      .map((key) => [key, all[key]]),
  );
  const info = manifest({
    root,
    fingerprint: settings.fingerprint,
    targets: sorted,
    policy: readPolicy(),
  });
  for (const file of writeBuildInfo(folder, info)) console.log(`addon: ${relative(file)}`);
}

module.exports = {
  PREBUILDS,
  checkLinuxLibraries,
  checkNoBuildPaths,
  buildPrebuild,
  useCommitTime,
};

if (require.main === module) {
  try {
    main();
  } catch (error) {
    reportFailure(error);
  }
}
