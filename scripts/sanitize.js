#!/usr/bin/env node
// Builds the module and the C++ tests with clang under AddressSanitizer and
// UndefinedBehaviorSanitizer (build/sanitize, development settings) and runs
// both suites against that build: ctest, then the JavaScript tests with
// ADDON_MODULE pointing at the sanitized module. Any report fails the run.
'use strict';

const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { configureArgs } = require('./clang-build');

const root = path.resolve(__dirname, '..');
const buildDir = path.join(root, 'build', 'sanitize');
const modulePath = path.join(buildDir, 'Release', 'addon.node');

function run(command, args) {
  execFileSync(command, args, { cwd: root, stdio: 'inherit' });
}

function build() {
  run('bash', [path.join(root, 'scripts', 'setup-system.sh')]);
  run('bash', [path.join(root, 'scripts', 'setup-clang.sh')]);
  run('cmake', configureArgs(buildDir, {
    sanitizers: 'address,undefined',
    options: { ADDON_TESTS: 'ON', ADDON_BENCHMARKS: 'OFF' },
  }));
  run('cmake', ['--build', buildDir, '--parallel', process.env.CMAKE_BUILD_PARALLEL_LEVEL || '4']);
}

const ubsan = 'halt_on_error=1:print_stacktrace=1';

function main() {
  build();

  // The test programs carry their own sanitizer runtime.
  const ctest = spawnSync('ctest', ['--test-dir', buildDir, '--output-on-failure', '-j', '4'], {
    cwd: root,
    stdio: 'inherit',
    env: { ...process.env, UBSAN_OPTIONS: ubsan },
  });

  // node itself is not instrumented: the runtime has to be loaded before it,
  // and V8's own allocations would show as leaks.
  const runtime = execFileSync('clang', ['-print-file-name=libclang_rt.asan-x86_64.so'], {
    encoding: 'utf8',
  }).trim();
  if (!fs.existsSync(runtime)) throw new Error(`no ASan runtime at ${runtime}`);
  const jsTests = fs
    .readdirSync(path.join(root, 'test', 'js'))
    .filter((name) => name.endsWith('.test.js'))
    .map((name) => path.join('test', 'js', name));
  const js = spawnSync('node', ['--test', ...jsTests], {
    cwd: root,
    stdio: 'inherit',
    env: {
      ...process.env,
      ADDON_MODULE: modulePath,
      LD_PRELOAD: runtime,
      ASAN_OPTIONS: 'detect_leaks=0',
      UBSAN_OPTIONS: ubsan,
    },
  });
  process.exitCode = ctest.status === 0 && js.status === 0 ? 0 : 1;
}

try {
  main();
} catch (error) {
  console.error(error.message);
  process.exitCode = error.status || 1;
}
