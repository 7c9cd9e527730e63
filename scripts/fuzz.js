#!/usr/bin/env node
// Builds the libFuzzer targets (preset linux-fuzz, build/linux-fuzz: clang,
// ASan + UBSan, coverage on the core routines and their dependencies; always
// with the development settings), makes their seed inputs and runs them.
//
//   node scripts/fuzz.js [seconds]     each target for that long (default 60, or
//                                      ADDON_FUZZ_SECONDS); new inputs are kept in
//                                      build/linux-fuzz/corpus/<target> for the next run
//   node scripts/fuzz.js --check [s]   the test command's run: every seed, then a
//                                      bounded run (default 20 s) from the seeds alone
//
// At most ADDON_FUZZ_JOBS processes run at once (default: half the cores). When
// there are at least as many as targets, the targets run side by side, each with
// its share of processes (libFuzzer's -fork); otherwise they take turns.
// A finding is written to build/linux-fuzz/artifacts/ and makes the run fail.
'use strict';

const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const { reportFailure } = require('./build');
const { buildPreset } = require('./clang-build');

const buildDir = path.join(root, 'build', 'linux-fuzz');
const seedDir = path.join(buildDir, 'seeds');

// Input size limits: enough for the seeds and for what each routine reads.
const TARGETS = {
  payload_decoder: { maxLen: 16384 },
  inflate_differential: { maxLen: 65536 },
  extract_archive: { maxLen: 32768 },
  extract_archive_memory: { maxLen: 32768 },
  extract_archive_signed: { maxLen: 32768 },
  json_text: { maxLen: 4096 },
  base64: { maxLen: 4096 },
};

function usage(message) {
  console.error(`${message}\nusage: node scripts/fuzz.js [--check] [seconds]`);
  process.exit(2);
}

function parseArguments(argv) {
  const options = { check: false, seconds: undefined };
  for (const argument of argv) {
    if (argument === '--check') options.check = true;
    else if (/^\d+$/.test(argument) && Number(argument) > 0) options.seconds = Number(argument);
    else usage(`unknown argument: ${argument}`);
  }
  const fromEnv = process.env.ADDON_FUZZ_SECONDS;
  if (options.seconds === undefined && fromEnv) {
    if (!/^\d+$/.test(fromEnv) || Number(fromEnv) === 0)
      usage(`ADDON_FUZZ_SECONDS: not a count of seconds: ${fromEnv}`);
    options.seconds = Number(fromEnv);
  }
  options.seconds ??= options.check ? 20 : 60;
  return options;
}

function jobLimit() {
  const half = Math.max(1, Math.floor(os.availableParallelism() / 2));
  const fromEnv = process.env.ADDON_FUZZ_JOBS;
  if (!fromEnv) return half;
  if (!/^\d+$/.test(fromEnv) || Number(fromEnv) === 0)
    usage(`ADDON_FUZZ_JOBS: not a count: ${fromEnv}`);
  return Math.min(Number(fromEnv), half);
}

function run(command, args, options = {}) {
  execFileSync(command, args, { cwd: root, stdio: 'inherit', ...options });
}

function build() {
  buildPreset('linux-fuzz', { targets: Object.keys(TARGETS).map((name) => `fuzz_${name}`) });
}

// What libFuzzer said at the end: executions, coverage, corpus size.
function summarize(log) {
  // "#N  NEW cov: .. corp: n/size" from one process, "#N: cov: .. corp: n" under -fork.
  const progress = [...log.matchAll(/^#(\d+):?\s+(?:\w+\s+)?cov: (\d+) ft: \d+ corp: (\d+)/gm)];
  const last = progress.at(-1);
  const executed = log.match(/^stat::number_of_executed_units: (\d+)/m);
  const runs = executed ? Number(executed[1]) : last ? Number(last[1]) : 0;
  return last
    ? { runs, cov: Number(last[2]), corpus: Number(last[3]) }
    : { runs, cov: 0, corpus: 0 };
}

function fuzzTarget(name, { seconds, workers, corpusDir, logDir, artifactDir }) {
  const binary = path.join(buildDir, 'fuzz', `fuzz_${name}`);
  fs.mkdirSync(corpusDir, { recursive: true });
  const args = [
    `-max_total_time=${seconds}`,
    `-max_len=${TARGETS[name].maxLen}`,
    '-timeout=25',
    '-rss_limit_mb=2048',
    '-print_final_stats=1',
    `-artifact_prefix=${path.join(artifactDir, `${name}-`)}`,
    ...(workers > 1 ? [`-fork=${workers}`] : []),
    corpusDir,
    path.join(seedDir, name),
  ];
  const logFile = path.join(logDir, `${name}.log`);
  // The extraction target's scratch folders go here, so that a process that
  // dies mid-run leaves nothing behind once this run is over.
  const tmpDir = path.join(buildDir, 'tmp', name);
  fs.rmSync(tmpDir, { recursive: true, force: true });
  fs.mkdirSync(tmpDir, { recursive: true });
  const started = Date.now();
  return new Promise((resolve) => {
    const log = fs.openSync(logFile, 'w');
    const child = spawn(binary, args, {
      cwd: buildDir,
      stdio: ['ignore', log, log],
      env: { ...process.env, TMPDIR: tmpDir, UBSAN_OPTIONS: 'halt_on_error=1:print_stacktrace=1' },
    });
    child.on('close', (code, signal) => {
      fs.closeSync(log);
      fs.rmSync(tmpDir, { recursive: true, force: true });
      const text = fs.readFileSync(logFile, 'utf8');
      const seconds = (Date.now() - started) / 1000;
      resolve({
        name,
        ok: code === 0,
        code: code ?? signal,
        seconds,
        text,
        logFile,
        ...summarize(text),
      });
    });
  });
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  build();
  run('node', [path.join(root, 'fuzz', 'make-seeds.js'), seedDir]);

  const names = Object.keys(TARGETS);
  const jobs = jobLimit();
  const sideBySide = jobs >= names.length;
  const workers = sideBySide ? Math.floor(jobs / names.length) : 1;
  const slots = sideBySide ? names.length : jobs;

  const logDir = path.join(buildDir, 'logs');
  const artifactDir = path.join(buildDir, 'artifacts');
  fs.mkdirSync(logDir, { recursive: true });
  fs.mkdirSync(artifactDir, { recursive: true });
  // The check starts from the seeds alone, so that its result depends on the
  // code and not on what earlier runs found; a long run builds on them.
  const scratch = options.check ? fs.mkdtempSync(path.join(os.tmpdir(), 'addon-fuzz-')) : null;
  const corpusOf = (name) =>
    scratch ? path.join(scratch, name) : path.join(buildDir, 'corpus', name);

  console.log(
    `Fuzzing ${names.length} targets for ${options.seconds} s each, ` +
      `${slots} at a time with ${workers} process${workers > 1 ? 'es' : ''} each`,
  );
  const results = [];
  const queue = [...names];
  const worker = async () => {
    for (let name = queue.shift(); name; name = queue.shift()) {
      const result = await fuzzTarget(name, {
        seconds: options.seconds,
        workers,
        corpusDir: corpusOf(name),
        logDir,
        artifactDir,
      });
      const rate = Math.round(result.runs / Math.max(result.seconds, 1));
      console.log(
        `${result.ok ? 'ok  ' : 'FAIL'} fuzz_${name}: ` +
          `${result.runs} runs in ${result.seconds.toFixed(0)} s ` +
          `(${rate}/s), coverage ${result.cov}, corpus ${result.corpus}`,
      );
      results.push(result);
    }
  };
  try {
    await Promise.all(Array.from({ length: slots }, worker));
  } finally {
    if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
  }

  const failed = results.filter((result) => !result.ok);
  for (const result of failed) {
    console.error(
      `\n--- fuzz_${result.name} failed (exit ${result.code}); ` +
        `log ${path.relative(root, result.logFile)}`,
    );
    console.error(result.text.split('\n').slice(-60).join('\n'));
  }
  const total = results.reduce((sum, result) => sum + result.runs, 0);
  console.log(`${total} runs in all`);
  console.log(`fuzz: ${results.length - failed.length} passed, ${failed.length} failed`);
  process.exitCode = failed.length > 0 ? 1 : 0;
}

main().catch(reportFailure);
