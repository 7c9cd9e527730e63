#!/usr/bin/env node
// Builds the module and the C++ tests with clang under AddressSanitizer and
// UndefinedBehaviorSanitizer (preset linux-sanitize: build/linux-sanitize,
// development settings), and the core and its C++ tests under
// ThreadSanitizer (preset linux-tsan: build/linux-tsan). Then three runs, one
// after the other, each one's output shown whole once it ends: ctest of
// the ASan build; the JavaScript tests with ADDON_MODULE pointing at the
// sanitized module (and sanitize-preload.js making the package's loader hand
// it out too); ctest of the TSan build, the concurrent extraction test among
// them, halting at the first report. node cannot start with the TSan runtime
// loaded, so the binding layer and the promise forms' workers are not checked
// that way. Any report fails the run.
//
// The JavaScript files that never run the module's native code (NOT_NATIVE)
// are left to the linux suite: under the sanitizers they would run the same
// JavaScript and shell again with nothing instrumented to check.
'use strict';

const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { reportFailure } = require('./build');
const { buildPreset, sanitizerJobs } = require('./clang-build');

const root = path.resolve(__dirname, '..');

const ubsan = 'halt_on_error=1:print_stacktrace=1';
// One run after the other, each at the jobs the machine's memory allows.
const jobs = String(sanitizerJobs());

// Test files that load the module at most to read its settings and call
// none of its exports: the list of error codes against the sources, the
// release check, the test command's report reader, the fetch of the
// dependency sources (a shell script against a stand-in apt), and the
// settings rules (JavaScript, and the generated headers compiled by g++).
const NOT_NATIVE = new Set([
  'error_codes.test.js',
  'release_check.test.js',
  'test_driver.test.js',
  'fetch_sources.test.js',
  'settings.test.js',
]);

// Runs a command with its output kept; answers { status, output }.
function collect(command, args, env) {
  return new Promise((resolve) => {
    const chunks = [];
    const child = spawn(command, args, { cwd: root, env, stdio: ['ignore', 'pipe', 'pipe'] });
    child.stdout.on('data', (chunk) => chunks.push(chunk));
    child.stderr.on('data', (chunk) => chunks.push(chunk));
    child.on('error', (error) => {
      chunks.push(Buffer.from(`addon: ${command}: ${error.message}\n`));
    });
    child.on('close', (status, signal) => {
      resolve({ status: signal ?? status, output: Buffer.concat(chunks) });
    });
  });
}

async function main() {
  const buildDir = buildPreset('linux-sanitize', { cmakeArgs: ['-DADDON_BENCHMARKS=OFF'] });
  const modulePath = path.join(buildDir, 'Release', 'addon.node');
  buildPreset('linux-tsan', { targets: ['core_tests'] });

  // node itself is not instrumented: the runtime has to be loaded before it,
  // and V8's own allocations would show as leaks.
  const runtime = execFileSync('clang', ['-print-file-name=libclang_rt.asan-x86_64.so'], {
    encoding: 'utf8',
  }).trim();
  if (!fs.existsSync(runtime)) throw new Error(`no ASan runtime at ${runtime}`);
  const jsTests = fs
    .readdirSync(path.join(root, 'test', 'js'))
    .filter((name) => name.endsWith('.test.js') && !NOT_NATIVE.has(name))
    .map((name) => path.join('test', 'js', name));
  const preload = `--require=${path.join(__dirname, 'sanitize-preload.js')}`;
  const tsanOptions = `halt_on_error=1 suppressions=${path.join(root, 'test', 'cpp', 'tsan.supp')}`;

  const runs = [
    // The test programs carry their own sanitizer runtime.
    () => collect('ctest', ['--preset', 'linux-sanitize', '-j', jobs], {
      ...process.env,
      UBSAN_OPTIONS: ubsan,
    }),
    () => collect(process.execPath, ['--test', ...jsTests], {
      ...process.env,
      ADDON_MODULE: modulePath,
      NODE_OPTIONS: [process.env.NODE_OPTIONS, preload].filter(Boolean).join(' '),
      LD_PRELOAD: runtime,
      ASAN_OPTIONS: 'detect_leaks=0',
      UBSAN_OPTIONS: ubsan,
    }),
    () => collect('ctest', ['--preset', 'linux-tsan', '-j', jobs], {
      ...process.env,
      TSAN_OPTIONS: tsanOptions,
    }),
  ];
  let ok = true;
  for (const run of runs) {
    const { status, output } = await run();
    process.stdout.write(output);
    if (status !== 0) ok = false;
  }
  process.exitCode = ok ? 0 : 1;
}

main().catch(reportFailure);
