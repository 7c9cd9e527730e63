// The clang builds with sanitizers, through their CMake presets:
// linux-sanitize (build/linux-sanitize: the module and the C++ tests) and
// linux-fuzz (build/linux-fuzz: the fuzz targets). They always use the
// development settings: these builds are for finding faults, never for
// shipping. Warnings are errors here as in the gcc builds (ADDON_DEVELOPER),
// so these are also the clang check.
'use strict';

const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { BuildError, setup } = require('./build');

const root = path.resolve(__dirname, '..');

function run(command, args) {
  const result = spawnSync(command, args, { cwd: root, stdio: 'inherit' });
  if (result.error) throw new BuildError(`${command}: ${result.error.message}`);
  if (result.status !== 0)
    throw new BuildError(`${command} ${args.slice(0, 2).join(' ')} failed (see above)`);
}

// How many instrumented compiles or test processes run at once. Each holds
// up to a gigabyte (shadow memory, the runtime's pools): one for each two
// gigabytes of the machine's memory, at most one per core and at least
// four, keep the sanitizer suite within memory beside the other suites.
function sanitizerJobs() {
  return Math.max(4, Math.min(os.availableParallelism(), Math.floor(os.totalmem() / 2 ** 31)));
}

// Configures and builds `preset` (only `targets`, when given); answers its
// binary folder.
function buildPreset(preset, { targets = [], cmakeArgs = [] } = {}) {
  setup(['linux'], { dev: true });
  const status = spawnSync('bash', [path.join(root, 'scripts', 'setup-clang.sh')], {
    stdio: 'inherit',
  });
  if (status.status !== 0) throw new BuildError('');
  const binaryDir = path.join(root, 'build', preset);
  run('cmake', [
    '--preset',
    preset,
    '--log-level=WARNING',
    `-DADDON_SETTINGS_FILE=${path.join(root, 'settings', 'default.json')}`,
    ...cmakeArgs,
  ]);
  // clang's instrumented compiles are large, and these builds run beside
  // the other suites' (CMAKE_BUILD_PARALLEL_LEVEL sets another count).
  const parallel = process.env.CMAKE_BUILD_PARALLEL_LEVEL || String(sanitizerJobs());
  run('cmake', [
    '--build',
    '--preset',
    preset,
    '--parallel',
    parallel,
    ...(targets.length ? ['--target', ...targets] : []),
  ]);
  return binaryDir;
}

module.exports = { buildPreset, sanitizerJobs };
