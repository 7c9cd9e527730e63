// The clang builds with sanitizers, through their CMake presets:
// linux-sanitize (build/linux-sanitize: the module and the C++ tests) and
// linux-fuzz (build/linux-fuzz: the fuzz targets). They always use the
// development settings: these builds are for finding faults, never for
// shipping. Warnings are errors here as in the gcc builds (ADDON_DEVELOPER),
// so these are also the clang check.
'use strict';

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
  // Four jobs: clang's instrumented compiles are large, and these builds run
  // beside the other suites' (CMAKE_BUILD_PARALLEL_LEVEL sets another count).
  const parallel = process.env.CMAKE_BUILD_PARALLEL_LEVEL || '4';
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

module.exports = { buildPreset };
