#!/usr/bin/env node
// Builds the module and the C++ tests with clang under AddressSanitizer and
// UndefinedBehaviorSanitizer (preset linux-sanitize: build/linux-sanitize,
// development settings) and runs both suites against that build: ctest, then
// the JavaScript tests with ADDON_MODULE pointing at the sanitized module
// (and sanitize-preload.js making the package's loader hand it out too).
// Then the core and its C++ tests under ThreadSanitizer (preset linux-tsan:
// build/linux-tsan), the concurrent extraction test among them, halting at
// the first report. node cannot start with the TSan runtime loaded, so the
// binding layer and the promise forms' workers are not checked that way.
// Any report fails the run.
'use strict';

const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { reportFailure } = require('./build');
const { buildPreset } = require('./clang-build');

const root = path.resolve(__dirname, '..');

const ubsan = 'halt_on_error=1:print_stacktrace=1';

function main() {
  const buildDir = buildPreset('linux-sanitize', { cmakeArgs: ['-DADDON_BENCHMARKS=OFF'] });
  const modulePath = path.join(buildDir, 'Release', 'addon.node');

  // The test programs carry their own sanitizer runtime.
  const ctest = spawnSync('ctest', ['--preset', 'linux-sanitize', '-j', '4'], {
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
      NODE_OPTIONS: [process.env.NODE_OPTIONS, `--require=${path.join(__dirname, 'sanitize-preload.js')}`]
        .filter(Boolean)
        .join(' '),
      LD_PRELOAD: runtime,
      ASAN_OPTIONS: 'detect_leaks=0',
      UBSAN_OPTIONS: ubsan,
    },
  });

  buildPreset('linux-tsan', { targets: ['core_tests'] });
  const tsan = spawnSync('ctest', ['--preset', 'linux-tsan', '-j', '4'], {
    cwd: root,
    stdio: 'inherit',
    env: {
      ...process.env,
      TSAN_OPTIONS: `halt_on_error=1 suppressions=${path.join(root, 'test', 'cpp', 'tsan.supp')}`,
    },
  });
  process.exitCode = ctest.status === 0 && js.status === 0 && tsan.status === 0 ? 0 : 1;
}

try {
  main();
} catch (error) {
  reportFailure(error);
}
