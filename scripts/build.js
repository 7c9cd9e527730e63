#!/usr/bin/env node
// Builds the module for one or more targets through the CMake presets:
//
//   node scripts/build.js [linux] [win32-ia32] [--dev]
//
//   linux       build/Release/addon.node (the default target)
//   win32-ia32  build/win32-ia32/addon.node, cross-built with mingw-w64
//   --dev       the project's own build: C++ tests, benchmark programs and
//               warnings as errors (CMake option ADDON_DEVELOPER)
//
// Before CMake runs it checks what a build needs, so that a missing piece
// gives one line saying what to do instead of a stack of build errors: the
// settings file; the build tools and the dependencies' sources; the npm
// packages node-api-headers and node-addon-api (found with Node's module
// resolution from this folder, wherever npm put them).
//
// The dependencies' sources: the development checkout's own builds fetch them
// (scripts/setup-system.sh: Debian packages and source packages, into
// build/deps/src); a build in an application (the install step, `fetch`
// false) fetches nothing and installs nothing: it takes the sources the
// packed package carries in deps/ (or a linked checkout's build/deps/src) and
// needs only a C/C++ compiler, cmake and make.
//
// ADDON_SETTINGS_FILE names the settings file; a relative name is taken from
// the folder where npm was run (INIT_CWD). Only the package's own development
// checkout builds without one, with settings/default.json; anywhere else (an
// application's install) the build stops unless ADDON_DEVELOPMENT_SETTINGS=1
// asks for the development settings, whose keys are public. A build outside
// the checkout runs in a folder of its own, removed once the module is copied
// out, so nothing generated from the settings stays beside the module.
// CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs (default: the cores).
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const rules = require('../settings/rules');

const root = path.resolve(__dirname, '..');
const defaultSettings = rules.DEVELOPMENT_FILE;
const packageName = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8')).name;
const MAKE_SETTINGS = 'make one with `npx addon-tools settings-new settings.json`';

// What each target is called by CMake, Node (process.platform-process.arch)
// and the build: the preset, and where the module lands in a binary folder.
const TARGETS = {
  linux: { preset: 'linux', binaryDir: 'build', module: ['Release', 'addon.node'] },
  'win32-ia32': {
    preset: 'win32-ia32',
    binaryDir: path.join('build', 'win32-ia32'),
    module: ['addon.node'],
  },
};

/** A failure that the driver reports as one line. */
class BuildError extends Error {}

function relative(file) {
  const rel = path.relative(root, file);
  return rel && !rel.startsWith('..') && !path.isAbsolute(rel) ? rel : file;
}

function inside(folder, parent) {
  const rel = path.relative(parent, folder);
  return !rel.startsWith('..') && !path.isAbsolute(rel);
}

/**
 * Whether this build runs in the package's own development checkout: npm (or
 * node) run from the package's folder or one below it, outside its
 * node_modules, in a package folder that is not itself inside a node_modules.
 */
function developmentCheckout(env = process.env) {
  const self = fs.realpathSync(root);
  if (self.split(path.sep).includes('node_modules')) return false;
  let from;
  try {
    from = fs.realpathSync(path.resolve(env.INIT_CWD || process.cwd()));
  } catch {
    return false;
  }
  return inside(from, self) && !inside(from, path.join(self, 'node_modules'));
}

/** Whether the build scripts were asked to use the development settings. */
function developmentSettingsAllowed(env = process.env) {
  return env.ADDON_DEVELOPMENT_SETTINGS === '1';
}

/**
 * The settings of the build, checked here ahead of CMake so that a bad file
 * gives its one line before anything is built or fetched: { file, fingerprint,
 * development }. Relative names are taken from INIT_CWD.
 */
function settingsFile(env = process.env, { checkout = developmentCheckout(env) } = {}) {
  const named = env.ADDON_SETTINGS_FILE;
  if (!named && !checkout && !developmentSettingsAllowed(env)) {
    throw new BuildError(
      'no settings file for this build: set ADDON_SETTINGS_FILE to the application\'s ' +
        `settings file (${MAKE_SETTINGS}), or set ADDON_DEVELOPMENT_SETTINGS=1 to build with ` +
        'the development settings, whose keys are public',
    );
  }
  const file = named ? path.resolve(env.INIT_CWD || process.cwd(), named) : defaultSettings;
  if (!fs.existsSync(file)) {
    throw new BuildError(
      `settings file ${file} (ADDON_SETTINGS_FILE) not found: ` +
        `name an existing JSON settings file (${MAKE_SETTINGS})`,
    );
  }
  let settings;
  try {
    settings = rules.readSettingsFile(file);
  } catch (error) {
    if (error instanceof rules.SettingsError) throw new BuildError(error.message);
    throw error;
  }
  const fingerprint = rules.fingerprintOf(settings);
  return { file, fingerprint, development: rules.isDevelopmentFingerprint(fingerprint) };
}

/** How the build names its settings: the file and the fingerprint, never a value. */
function describeSettings({ file, fingerprint, development }) {
  const which = development ? ', the development settings' : '';
  return `settings file ${relative(file)} (fingerprint ${fingerprint}${which})`;
}

/** Folder of an npm package, found from this package's folder as require() would. */
function npmPackageDir(name) {
  try {
    return path.dirname(require.resolve(`${name}/package.json`, { paths: [root] }));
  } catch {
    throw new BuildError(`npm package ${name} not found from ${root}: run \`npm install\` first`);
  }
}

function commandExists(command) {
  const probe = spawnSync(command, ['--version'], { stdio: 'ignore' });
  return !probe.error;
}

function run(command, args, options = {}) {
  const result = spawnSync(command, args, { cwd: root, stdio: 'inherit', ...options });
  if (result.error) throw new BuildError(`${command}: ${result.error.message}`);
  return result.status;
}

// The dependencies' sources: the checkout's fetched ones, else those packed.
const fetchedSources = path.join(root, 'build', 'deps', 'src');
const packedSources = path.join(root, 'deps');

function dependencySources() {
  return fs.existsSync(fetchedSources) ? fetchedSources : packedSources;
}

// The folder as it is named from where npm was run (node_modules/addon in an
// application).
function shownFolder() {
  const rel = path.relative(process.env.INIT_CWD || process.cwd(), root);
  return rel && !rel.startsWith('..') && !path.isAbsolute(rel) ? rel : root;
}

// A build that fetches nothing: the tools must be there, and the sources.
function checkBuildTools() {
  const tools = [
    ['a C++ compiler (c++)', ['c++', 'g++'], 'g++'],
    ['a C compiler (cc)', ['cc', 'gcc'], 'gcc'],
    ['cmake', ['cmake'], 'cmake'],
    ['make', ['make'], 'make'],
  ];
  const missing = tools.filter(([, commands]) => !commands.some(commandExists));
  if (missing.length) {
    const packages = [...new Set(missing.map(([, , pkg]) => pkg))].join(' ');
    const names = missing.map(([name]) => name).join(', ');
    throw new BuildError(
      `building ${shownFolder()} from source needs a C/C++ compiler, cmake and make; ` +
        `missing: ${names}. Install the Debian packages with ` +
        `\`sudo apt-get install ${packages}\`, then run \`npm rebuild ${packageName}\``,
    );
  }
  if (!fs.existsSync(dependencySources())) {
    throw new BuildError(
      `${shownFolder()} carries no sources of its dependencies (deps/): ` +
        'install the package from its tarball, or run `npm install` in its own folder first',
    );
  }
}

/**
 * Prepares a build of the targets. With `fetch` (the development checkout's
 * own builds) scripts/setup-system.sh installs the Debian packages and
 * fetches the sources; without, nothing is installed or fetched.
 */
function setup(targets, { dev, fetch = true }) {
  // A package carries no setup script: it never fetches, whoever runs it.
  if (!fetch || !fs.existsSync(path.join(root, 'scripts', 'setup-system.sh'))) {
    checkBuildTools();
    return;
  }
  if (!commandExists('bash')) {
    throw new BuildError(
      'building from source needs bash (and a Debian-like Linux): none was found',
    );
  }
  const status = run('bash', [
    path.join(root, 'scripts', 'setup-system.sh'),
    ...(dev ? ['--dev'] : []),
    ...targets,
  ]);
  // setup-system.sh has printed its own one line.
  if (status !== 0) throw new BuildError('');
  if (!commandExists('cmake')) {
    throw new BuildError(
      'cmake not found: install it (Debian: sudo apt-get install cmake), then build again',
    );
  }
}

// A binary folder configured from another source folder (a package packed
// with its build/, or a moved checkout) is configured afresh.
function dropStaleCache(binaryDir) {
  const cache = path.join(binaryDir, 'CMakeCache.txt');
  if (!fs.existsSync(cache)) return;
  const home = /^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$/m.exec(fs.readFileSync(cache, 'utf8'));
  if (home && path.resolve(home[1]) === root) return;
  fs.rmSync(cache, { force: true });
  fs.rmSync(path.join(binaryDir, 'CMakeFiles'), { recursive: true, force: true });
}

/**
 * The time of the checked-out commit (seconds since 1970, as text), which the
 * build takes for SOURCE_DATE_EPOCH; null outside a git checkout (a packed
 * package holds none, and its install runs no git).
 */
function commitTime() {
  if (!fs.existsSync(path.join(root, '.git'))) return null;
  const git = spawnSync('git', ['log', '-1', '--format=%ct', 'HEAD'], {
    cwd: root,
    encoding: 'utf8',
  });
  const time = git.status === 0 ? git.stdout.trim() : '';
  return /^\d+$/.test(time) ? time : null;
}

/**
 * Configures and builds one target. Returns the path of the built module.
 * options: dev (ADDON_DEVELOPER), settings (settingsFile()), binaryDir (other
 * than the preset's), cmakeArgs (more -D options).
 */
function buildTarget(target, { dev = false, settings, binaryDir, cmakeArgs = [] } = {}) {
  const spec = TARGETS[target];
  if (!spec)
    throw new BuildError(
      `unknown target ${target} (expected ${Object.keys(TARGETS).join(' or ')})`,
    );
  const dir = path.resolve(root, binaryDir || spec.binaryDir);
  dropStaleCache(dir);
  const env = { ...process.env };
  if (!env.CMAKE_BUILD_PARALLEL_LEVEL)
    env.CMAKE_BUILD_PARALLEL_LEVEL = String(os.availableParallelism());
  if (!env.SOURCE_DATE_EPOCH) {
    const time = commitTime();
    if (time) env.SOURCE_DATE_EPOCH = time;
  }
  const configure = [
    '--preset',
    spec.preset,
    '-B',
    dir,
    '--log-level=WARNING',
    `-DADDON_DEVELOPER=${dev ? 'ON' : 'OFF'}`,
    // Tests and benchmarks follow ADDON_DEVELOPER, also in a build folder whose
    // cache an older configure left with them set one way.
    '-DADDON_TESTS=AUTO',
    '-DADDON_BENCHMARKS=AUTO',
    `-DADDON_SETTINGS_FILE=${settings.file}`,
    `-DADDON_DEPS_SOURCE_DIR=${dependencySources()}`,
    `-DADDON_NODE_API_HEADERS_DIR=${npmPackageDir('node-api-headers')}`,
    `-DADDON_NODE_ADDON_API_DIR=${npmPackageDir('node-addon-api')}`,
    ...cmakeArgs,
  ];
  // The preset's own listing of its variables is noise here.
  const configured = spawnSync('cmake', configure, {
    cwd: root,
    env,
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  if (configured.status !== 0) {
    process.stdout.write(configured.stdout || '');
    throw new BuildError(`configuring the ${target} build failed (see above)`);
  }
  if (run('cmake', ['--build', dir], { env }) !== 0)
    throw new BuildError(`the ${target} build failed (see above)`);
  const module = path.join(dir, ...spec.module);
  // Builds before the fingerprint left a copy of the settings file here.
  fs.rmSync(path.join(path.dirname(module), 'settings.used.json'), { force: true });
  if (target === 'win32-ia32') checkWindowsModule(module);
  console.log(`addon: ${target} dependencies: ${builtVersions(dir)}`);
  return module;
}

// The versions CMake built (dependency-versions.txt: folder, upstream,
// Debian source package and version), as one line.
function builtVersions(dir) {
  return fs
    .readFileSync(path.join(dir, 'dependency-versions.txt'), 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((line) => {
      const [folder, upstream, pkg, debian] = line.split(' ');
      return `${folder} ${upstream} (Debian ${pkg} ${debian})`;
    })
    .join(', ');
}

// Only the start-up hook is exported, from the static-initialiser table; only
// system DLLs are imported, plus the delay-loaded host "node.exe".
function checkWindowsModule(module) {
  const status = run(process.execPath, [
    path.join(root, 'scripts', 'win32', 'pe-check.js'),
    module,
    '--exports',
    '_register_addon_',
    '--dlls',
    'KERNEL32.dll,msvcrt.dll',
    '--delay-dlls',
    'node.exe',
    '--export-section',
    '_register_addon_=.CRT',
  ]);
  if (status !== 0)
    throw new BuildError(`${relative(module)} fails its import/export check (see above)`);
}

/**
 * Builds `target` in `workDir`, a folder of its own, copies the module to
 * `dest` and removes the folder, also when the build fails: what it generated
 * from the settings goes with it. A folder left by a killed build goes first.
 * `check(module)` may refuse the module before it is copied.
 */
function buildOutside(target, dest, workDir, { check = () => {}, ...options }) {
  const dir = path.resolve(root, workDir);
  fs.rmSync(dir, { recursive: true, force: true });
  try {
    const module = buildTarget(target, { ...options, binaryDir: dir });
    check(module);
    fs.mkdirSync(path.dirname(dest), { recursive: true });
    fs.copyFileSync(module, `${dest}.tmp`);
    fs.renameSync(`${dest}.tmp`, dest);
    return dest;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
    fs.rmSync(`${dest}.tmp`, { force: true });
    // The folder of such folders too, once it is empty.
    try {
      fs.rmdirSync(path.dirname(dir));
    } catch {
      // not empty, or gone already
    }
  }
}

/**
 * Builds the targets; returns { modules, settings }. In the development
 * checkout each target builds in its preset's folder, which stays; anywhere
 * else in a folder of its own (buildOutside). `settings` may be given when the
 * caller checked them already. See setup() for `fetch`.
 */
function build(
  targets,
  { dev = false, fetch = true, settings, checkout = developmentCheckout() } = {},
) {
  const chosen = settings || settingsFile(process.env, { checkout });
  setup(targets, { dev, fetch });
  const modules = targets.map((target) => {
    if (checkout) return buildTarget(target, { dev, settings: chosen });
    const spec = TARGETS[target];
    if (!spec)
      throw new BuildError(
        `unknown target ${target} (expected ${Object.keys(TARGETS).join(' or ')})`,
      );
    const dest = path.join(root, spec.binaryDir, ...spec.module);
    return buildOutside(target, dest, path.join('build', 'work', target), {
      dev,
      settings: chosen,
    });
  });
  return { modules, settings: chosen };
}

/** Prints a BuildError as one line and sets the exit code; rethrows anything else. */
function reportFailure(error) {
  if (!(error instanceof BuildError)) throw error;
  if (error.message) console.error(`addon: ${error.message}`);
  process.exitCode = 1;
}

module.exports = {
  TARGETS,
  BuildError,
  root,
  packageName,
  relative,
  MAKE_SETTINGS,
  developmentCheckout,
  developmentSettingsAllowed,
  settingsFile,
  describeSettings,
  setup,
  buildTarget,
  buildOutside,
  build,
  reportFailure,
  commitTime,
};

if (require.main === module) {
  const args = process.argv.slice(2);
  const dev = args.includes('--dev');
  const targets = args.filter((a) => a !== '--dev');
  try {
    const { modules, settings } = build(targets.length ? targets : ['linux'], { dev });
    for (const module of modules)
      console.log(`addon: built ${relative(module)} with ${describeSettings(settings)}`);
  } catch (error) {
    reportFailure(error);
  }
}
