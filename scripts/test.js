#!/usr/bin/env node
// Runs the test suites against a target's current build (node scripts/build.js
// TARGET --dev makes it):
//
//   node scripts/test.js [quick [--build] [--verbose]|linux|win32-ia32]
//
//   quick       the unit tests of the core against build/Release: the C++
//               tests and the JavaScript suite without the slow checks of the
//               host (the install step in a consumer's layout, workers
//               terminated at random moments, results past the host's
//               longest string); a few seconds. It prints the failures
//               (name, file:line, message) and ends with one line
//               "N passed, N failed, N skipped"; --build builds first (its
//               output shown only when it fails); --verbose shows everything
//   linux       the JavaScript suite (node's test runner) and the C++ tests
//               (ctest) against build/Release
//   win32-ia32  under one Wine server, each run's output shown
//               once it ends: the C++ tests under Wine (ctest runs them
//               through the build's emulator); test/win32/, which the Linux
//               node runs: cases that need both sides, a Windows program
//               under Wine and a Linux one; and the JavaScript suite in the
//               32-bit Windows node.exe under Wine, once as node.exe, once as
//               a copy renamed electron.exe in a folder without node.exe,
//               which shows that the module binds to whatever executable
//               hosts it. test/win32/ runs first and alone (its races need
//               the machine), the three others then side by side
//
// CTEST_PARALLEL_LEVEL sets ctest's jobs (default: the cores).
'use strict';

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const target = process.argv[2] || 'linux';
const testsIn = (folder) =>
  fs
    .readdirSync(path.join(root, folder))
    .filter((name) => name.endsWith('.test.js'))
    .map((name) => path.join(folder, name));
const jsTests = testsIn(path.join('test', 'js'));
const ctestJobs = process.env.CTEST_PARALLEL_LEVEL || String(os.availableParallelism());
// What the quick run leaves out: each takes seconds, and none of them tests
// the core's own code.
const slowJsTests = new Set(
  ['install.test.js', 'worker_exit.test.js', 'long_text.test.js'].map((name) =>
    path.join('test', 'js', name),
  ),
);

function run(command, args, options = {}) {
  const result = spawnSync(command, args, { cwd: root, stdio: 'inherit', ...options });
  if (result.error) console.error(`addon: ${command}: ${result.error.message}`);
  return result.status === 0;
}

function testLinux(tests = jsTests) {
  let ok = run(process.execPath, ['--test', ...tests]);
  if (!run('ctest', ['--preset', 'linux', '-j', ctestJobs])) ok = false;
  return ok;
}

async function testQuick(flags) {
  const tests = jsTests.filter((file) => !slowJsTests.has(file));
  if (flags.includes('--verbose')) {
    if (
      flags.includes('--build') &&
      !run(process.execPath, [path.join(root, 'scripts', 'build.js'), 'linux', '--dev'])
    )
      return false;
    return testLinux(tests);
  }
  if (flags.includes('--build')) {
    const built = spawnSync(
      process.execPath,
      [path.join(root, 'scripts', 'build.js'), 'linux', '--dev'],
      { cwd: root, encoding: 'utf8' },
    );
    if (built.status !== 0) {
      process.stdout.write(`${built.stdout}${built.stderr}`);
      console.log('the build failed: nothing was tested');
      return false;
    }
  }
  // The two suites run side by side; the C++ failures are printed once
  // both have ended, after the JavaScript ones.
  const counts = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'addon-quick-')), 'counts.json');
  const [js, ctest] = await Promise.all([
    ended(
      spawn(
        process.execPath,
        ['--test', `--test-reporter=${path.join(root, 'scripts', 'quick-reporter.js')}`, ...tests],
        {
          cwd: root,
          stdio: 'inherit',
          env: { ...process.env, QUICK_REPORT_COUNTS: counts },
        },
      ),
    ),
    ended(
      spawn('ctest', ['--preset', 'linux', '-j', ctestJobs, '--output-on-failure'], {
        cwd: root,
        stdio: ['ignore', 'pipe', 'pipe'],
      }),
    ),
  ]);
  let total = { passed: 0, failed: 0, skipped: 0 };
  try {
    total = JSON.parse(fs.readFileSync(counts, 'utf8'));
  } catch {
    console.log(
      `✖ the JavaScript suite ended without its counts (${js.signal ?? `status ${js.status}`})`,
    );
    total.failed++;
  } finally {
    fs.rmSync(path.dirname(counts), { recursive: true, force: true });
  }
  const cpp = ctestCounts(ctest);
  for (const key of Object.keys(total)) total[key] += cpp[key];
  console.log(`${total.passed} passed, ${total.failed} failed, ${total.skipped} skipped`);
  return js.status === 0 && total.failed === 0;
}

// A child's end: { status, signal, error, output } (what it wrote, where piped).
function ended(child) {
  const chunks = [];
  child.stdout?.on('data', (chunk) => chunks.push(chunk));
  child.stderr?.on('data', (chunk) => chunks.push(chunk));
  return new Promise((resolve) => {
    child.on('error', (error) => resolve({ status: null, signal: null, error, output: '' }));
    child.on('close', (status, signal) =>
      resolve({ status, signal, output: Buffer.concat(chunks).toString('utf8') }),
    );
  });
}

// Runs a command with its standard output and error kept apart, to be shown
// once it ends: { status, stdout, stderr } (status null after a signal).
function kept(command, args, env) {
  const child = spawn(command, args, { cwd: root, env, stdio: ['ignore', 'pipe', 'pipe'] });
  const out = [];
  const err = [];
  child.stdout.on('data', (chunk) => out.push(chunk));
  child.stderr.on('data', (chunk) => err.push(chunk));
  return new Promise((resolve) => {
    child.on('error', (error) => err.push(Buffer.from(`addon: ${command}: ${error.message}\n`)));
    child.on('close', (status) => {
      resolve({ status, stdout: Buffer.concat(out), stderr: Buffer.concat(err) });
    });
  });
}

// The counts of ctest's run (kept output: `--output-on-failure`); each failed
// test is printed with the first lines gtest wrote about it ("file:line:
// Failure" and the message).
function ctestCounts(result) {
  const { output } = result;
  const counts = { passed: 0, failed: 0, skipped: 0 };
  const failedNames = [];
  for (const [, name, status] of output.matchAll(
    /^\s*\d+\/\d+ +Test +#\d+: (.+?) \.*\s*(Passed|\*{3}.+?)\s+[\d.]+ sec$/gm,
  )) {
    if (status === 'Passed') counts.passed++;
    else if (/^\*{3}(Skipped|Not Run)/.test(status)) counts.skipped++;
    else {
      counts.failed++;
      failedNames.push(name);
    }
  }
  for (const name of new Set(failedNames)) {
    const failure = new RegExp(`^(.*\\.(?:cc|h):\\d+): Failure\\n((?:.+\\n){1,4})`, 'm').exec(
      output.slice(output.indexOf(name)),
    );
    const [, place = '(ctest)', message = ''] = failure ?? [];
    console.log(
      `✖ ${name}\n  ${path.relative(root, place) || place}\n${message
        .trimEnd()
        .split('\n')
        .map((line) => `    ${line}`)
        .join('\n')}`,
    );
  }
  if (result.status !== 0 && counts.failed === 0) {
    const why = result.error?.message ?? `status ${result.status}`;
    const tail = output.trim().split('\n').slice(-5).join('\n');
    console.log(`✖ ctest failed without a failed test (${why})\n${tail}`);
    counts.failed++;
  }
  return counts;
}

async function testWindows() {
  // node.exe and the Wine prefix (made by this user; the Debian packages
  // are there already, the build needed them).
  if (!run('bash', [path.join(root, 'scripts', 'win32', 'setup.sh')])) return false;
  const nodeSh = path.join(root, 'scripts', 'win32', 'node.sh');
  // Windows applies today's offset when it converts the file times of a
  // package, not the one at each entry's date; UTC keeps those cases exact.
  // The narrow encoding of Windows follows the locale; C.UTF-8 gives code
  // page 1252, which the tests of non-ASCII paths expect.
  const env = {
    ...process.env,
    ADDON_MODULE: path.join(root, 'build', 'win32-ia32', 'addon.node'),
    TZ: 'UTC',
    LANG: 'C.UTF-8',
    LC_ALL: '',
  };
  const wine = (args) => run('bash', [nodeSh, ...args], { env });
  // TAP, unless NODE_OPTIONS names a reporter already (npm test does): node
  // refuses two reporters for one destination.
  const tapReporter = /--test-reporter\b/.test(process.env.NODE_OPTIONS || '')
    ? []
    : ['--test-reporter=tap'];
  // The four runs share one Wine server; each one's output is shown whole
  // once it ends, in this order.
  const runs = [
    [
      'C++ tests of the Windows build under Wine',
      'ctest',
      ['--preset', 'win32-ia32', '-j', ctestJobs],
    ],
    [
      'Windows build under Wine beside a Linux program',
      process.execPath,
      ['--test', ...testsIn(path.join('test', 'win32'))],
    ],
    ...['node', 'electron'].map((host) => [
      `Windows build under Wine, host ${host}.exe`,
      'bash',
      [nodeSh, '--host', host, '--test', ...tapReporter, ...jsTests],
    ]),
  ];
  if (!wine(['--start'])) return false;
  try {
    // test/win32 races a Linux program against the Windows build: it runs
    // first, alone, and the others then side by side.
    const first = kept(runs[1][1], runs[1][2], env);
    await first;
    const results = runs.map(([, command, args], index) =>
      index === 1 ? first : kept(command, args, env),
    );
    let ok = true;
    for (const [index, [title]] of runs.entries()) {
      const result = await results[index];
      console.log(`\n# ${title}`);
      process.stdout.write(result.stdout);
      process.stderr.write(result.stderr);
      if (result.status !== 0) ok = false;
    }
    return ok;
  } finally {
    wine(['--stop']);
  }
}

const suites = {
  quick: () => testQuick(process.argv.slice(3)),
  linux: () => testLinux(),
  'win32-ia32': testWindows,
};
if (!suites[target]) {
  console.error(`addon: unknown target ${target} (expected ${Object.keys(suites).join(' or ')})`);
  process.exitCode = 1;
} else {
  Promise.resolve(suites[target]()).then((ok) => {
    process.exitCode = ok ? 0 : 1;
  });
}
