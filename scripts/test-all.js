#!/usr/bin/env node
// The test command (npm test): every suite, each through its own npm script,
// then one line over all of them and the list of what failed.
//
//   node scripts/test-all.js [--verbose] [SUITE ...]
//
//   SUITE      style, linux, win32, package, sanitize, fuzz (default: all); a
//              failed suite does not stop the others
//   --verbose  run the suites one after another, in that order, and show
//              their output as they run (default: side by side, one line per
//              suite in that order as each ends; the whole output is in
//              build/test-logs/SUITE.log)
//
// The suites build into folders of their own and run side by side, except
// where one needs another's results: package loads the Linux build that the
// linux suite makes and runs the Windows node.exe under the Wine server that
// the win32 suite ends when it is done, so it starts once both have ended
// (when they are part of the run).
//
// The counts come from the runners' own reports: the TAP of node's test runner
// (the tests that have no subtests of their own, so a group is not counted
// beside its cases) and ctest's line per test. A suite that reports no test
// (the style check, the fuzzers' seed run) counts as one test, passed when it
// exits with status 0. A suite that fails without naming a failed test (its
// build broke, a runner crashed) counts as one failure.
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const SUITES = ['style', 'linux', 'win32', 'package', 'sanitize', 'fuzz'];
// The suites each one waits for, when they are part of the run.
const WAITS_FOR = { package: ['linux', 'win32'] };
const LISTED_FAILURES = 20;
const LOG_TAIL = 15;
const MESSAGE_LINES = 10;
const SUITE_ITSELF = '(the suite itself)';

// ctest's line per test: "N/M Test #K: NAME ...... STATUS  S sec".
const CTEST_STATUS = 'Passed|Failed|Not Run|Skipped|Timeout|Exception|Subprocess|Disabled';
const CTEST_LINE = new RegExp(
  String.raw`^\s*\d+\/\d+ Test\s+#\d+: (\S+) .*?[\s.](?:\*\*\*)?((?:${CTEST_STATUS})\b.*?)` +
    String.raw`\s+[\d.]+ sec\s*$`,
);

/** Counts of one report, and its failures as "name (where): message" lines. */
function emptyCounts() {
  return { passed: 0, failed: 0, skipped: 0, failures: [] };
}

/**
 * Reads the output of node's test runner (TAP) and of ctest, line by line,
 * into counts. Lines of anything else (build output, diagnostics) are ignored.
 */
class ReportReader {
  constructor() {
    this.counts = emptyCounts();
    this.names = []; // the "# Subtest:" name at each depth
    this.childSeen = []; // a test point was seen at this depth since the last one above it
    this.childFailed = [];
    this.pending = null; // the failure whose YAML block is being read
  }

  line(text) {
    // Inside an error's block every line is the message's, whatever it looks like.
    if (this.pending?.block && this.diagnostic(text)) return;
    const subtest = /^( *)# Subtest: (.*)$/.exec(text);
    if (subtest) {
      this.names[subtest[1].length / 4] = subtest[2];
      return;
    }
    const point = /^( *)(not ok|ok) \d+ - (.*?)(?: # (SKIP|TODO)\b.*)?$/i.exec(text);
    if (point) {
      this.testPoint(point[1].length / 4, point[2] === 'ok', point[3], point[4]);
      return;
    }
    if (this.pending && this.diagnostic(text)) return;
    // The status is the first of ctest's words after the name: a parameterised
    // test's name is followed by "# GetParam() = (...)" before the dots.
    const ctest = CTEST_LINE.exec(text);
    if (ctest) this.ctestLine(ctest[1], ctest[2]);
  }

  testPoint(depth, ok, name, directive) {
    const leaf = !this.childSeen[depth + 1];
    const childFailed = this.childFailed[depth + 1];
    this.childSeen[depth + 1] = false;
    this.childFailed[depth + 1] = false;
    this.childSeen[depth] = true;
    this.finishBlock();
    this.pending = null;
    if (directive) {
      if (leaf) this.counts.skipped++;
      return;
    }
    if (!ok) this.childFailed[depth] = true;
    // A group is counted through its cases, unless it failed by itself (a
    // hook, or an error after its cases passed).
    if (!leaf && (ok || childFailed)) return;
    if (ok) {
      this.counts.passed++;
      return;
    }
    this.counts.failed++;
    this.pending = {
      name: [...this.names.slice(0, depth), name].join(' > '),
      where: '',
      message: '',
    };
    this.counts.failures.push(this.pending);
  }

  // The YAML block after a failed test point: where it is and its error. A
  // block error (an assertion's message over several lines, a child's
  // standard error put into it) is kept whole; the summary shows its start.
  diagnostic(text) {
    const pending = this.pending;
    if (pending.block) {
      if (text.trim() === '' || /^ */.exec(text)[0].length > pending.block.indent) {
        pending.block.lines.push(text.slice(pending.block.indent + 2));
        return true;
      }
      this.finishBlock();
    }
    const location = /^\s+location: '(.*)'$/.exec(text);
    if (location) {
      pending.where = path
        .relative(root, location[1].replace(/:\d+$/, ''))
        .split(path.sep)
        .join('/');
      return true;
    }
    const error = /^(\s+)error: (?:'(.*)'|(\|-?)|(.*))$/.exec(text);
    if (error) {
      pending.message = (error[2] ?? error[4] ?? '').replace(/''/g, "'");
      if (error[3]) pending.block = { indent: error[1].length, lines: [] };
      return true;
    }
    return /^\s+(\.\.\.|---)$/.test(text) ? true : /^\s{2,}\S/.test(text);
  }

  finishBlock() {
    if (!this.pending?.block) return;
    this.pending.message = this.pending.block.lines.join('\n').trimEnd();
    delete this.pending.block;
  }

  // The end of the report: a block error still being read is complete.
  end() {
    this.finishBlock();
  }

  ctestLine(name, status) {
    this.finishBlock();
    this.pending = null;
    if (status === 'Passed') this.counts.passed++;
    else if (/Skipped|Disabled/.test(status)) this.counts.skipped++;
    else {
      this.counts.failed++;
      this.counts.failures.push({ name, where: 'ctest', message: status });
    }
  }
}

function runSuite(suite, { verbose, log }) {
  // Node's test runner writes TAP wherever it runs; the reporter is chosen
  // explicitly since its default depends on the Node version and the terminal.
  const env = {
    ...process.env,
    NODE_OPTIONS: [process.env.NODE_OPTIONS, '--test-reporter=tap'].filter(Boolean).join(' '),
  };
  const npm = process.env.npm_execpath;
  const [command, args] =
    npm && /\.c?js$/.test(npm)
      ? [process.execPath, [npm, 'run', '--silent', `test:${suite}`]]
      : ['npm', ['run', '--silent', `test:${suite}`]];
  const reader = new ReportReader();
  const out = fs.createWriteStream(log);
  return new Promise((resolve) => {
    const child = spawn(command, args, { cwd: root, env, stdio: ['ignore', 'pipe', 'pipe'] });
    let rest = '';
    const take = (chunk) => {
      out.write(chunk);
      if (verbose) process.stdout.write(chunk);
      const lines = (rest + chunk.toString('utf8')).split('\n');
      rest = lines.pop();
      for (const line of lines) reader.line(line.replace(/\r$/, ''));
    };
    child.stdout.on('data', take);
    child.stderr.on('data', (chunk) => {
      out.write(chunk);
      if (verbose) process.stderr.write(chunk);
    });
    child.on('error', (error) => {
      out.end();
      resolve({ counts: reader.counts, status: null, error });
    });
    child.on('close', (status, signal) => {
      if (rest) reader.line(rest);
      reader.end();
      out.end();
      resolve({ counts: reader.counts, status: signal ? signal : status });
    });
  });
}

/** The counts of one suite, with its exit status folded in. */
function settle(suite, { counts, status, error }) {
  const reported = counts.passed + counts.failed + counts.skipped;
  if (status === 0 && reported === 0) counts.passed = 1;
  if (status !== 0 && counts.failed === 0) {
    counts.failed++;
    const why = error ? error.message : `exited with status ${status}, no failed test reported`;
    counts.failures.push({
      name: SUITE_ITSELF,
      where: `build/test-logs/${suite}.log`,
      message: why,
    });
  }
  return counts;
}

/**
 * The lines of one failure: the suite, the test's name, its file and line, and
 * its message's first line; then, indented, up to MESSAGE_LINES more lines of
 * the message (a child's standard error, an assertion's diff).
 */
function failureLines(f) {
  const where = f.where ? ` (${f.where})` : '';
  const [first = '', ...rest] = (f.message || '').split('\n');
  const lines = [`  ${f.suite}: ${f.name}${where}${first ? `: ${first}` : ''}`];
  const more = rest.filter((line) => line.trim() !== '');
  for (const line of more.slice(0, MESSAGE_LINES)) lines.push(`      ${line}`);
  if (more.length > MESSAGE_LINES)
    lines.push(
      `      ... (${more.length - MESSAGE_LINES} more lines in build/test-logs/${f.suite}.log)`,
    );
  return lines;
}

/**
 * The end of the run: the failures, the end of the log of every suite that
 * broke without naming a test, and last the one line over all suites.
 */
function summaryText(total, tails = []) {
  const lines = [];
  if (total.failures.length) lines.push('Failed:');
  for (const f of total.failures.slice(0, LISTED_FAILURES)) lines.push(...failureLines(f));
  if (total.failures.length > LISTED_FAILURES) {
    lines.push(`  ... and ${total.failures.length - LISTED_FAILURES} more (build/test-logs/)`);
  }
  for (const { suite, lines: tail } of tails)
    lines.push('', `# the end of build/test-logs/${suite}.log`, ...tail, '');
  lines.push(summaryLine(total));
  return lines;
}

function summaryLine({ passed, failed, skipped }) {
  return `${passed} passed, ${failed} failed, ${skipped} skipped`;
}

/**
 * When each suite starts: once the suites it waits for (WAITS_FOR, or with
 * `serial` every suite before it) have ended. Answers a map from each suite to
 * the promise of its result; `run(suite)` starts one and answers its promise.
 */
function schedule(suites, run, { serial = false } = {}) {
  const results = new Map();
  suites.forEach((suite, index) => {
    const waits = serial
      ? suites.slice(0, index)
      : (WAITS_FOR[suite] ?? []).filter((other) => suites.includes(other));
    const before = waits.map((other) => results.get(other));
    results.set(
      suite,
      Promise.all(before).then(() => run(suite)),
    );
  });
  return results;
}

async function main(argv) {
  const verbose = argv.includes('--verbose');
  const chosen = argv.filter((a) => a !== '--verbose');
  const unknown = chosen.filter((s) => !SUITES.includes(s));
  if (unknown.length) {
    const names = SUITES.join(', ');
    console.error(`test-all: unknown suite ${unknown.join(', ')} (suites: ${names})`);
    return 2;
  }
  // In the order of SUITES, whatever the order asked for.
  const suites = SUITES.filter((suite) => chosen.length === 0 || chosen.includes(suite));
  const logs = path.join(root, 'build', 'test-logs');
  fs.mkdirSync(logs, { recursive: true });
  const total = emptyCounts();
  const results = schedule(
    suites,
    async (suite) => {
      const started = Date.now();
      if (verbose) console.log(`\n# ${suite}`);
      const result = await runSuite(suite, { verbose, log: path.join(logs, `${suite}.log`) });
      return { counts: settle(suite, result), seconds: Math.round((Date.now() - started) / 1000) };
    },
    { serial: verbose },
  );
  for (const suite of suites) {
    const { counts, seconds } = await results.get(suite);
    const name = verbose ? `\n# ${suite}: ` : `${suite} ... `;
    console.log(`${name}${summaryLine(counts)} (${seconds} s)`);
    total.passed += counts.passed;
    total.failed += counts.failed;
    total.skipped += counts.skipped;
    for (const failure of counts.failures) total.failures.push({ suite, ...failure });
  }
  // A suite that broke without naming a test (its build, say) shows the end of
  // its output, so that a run whose logs are gone (CI) still says why.
  const tails = verbose
    ? []
    : [...new Set(total.failures.filter((f) => f.name === SUITE_ITSELF).map((f) => f.suite))].map(
        (suite) => ({
          suite,
          lines: fs
            .readFileSync(path.join(logs, `${suite}.log`), 'utf8')
            .trimEnd()
            .split('\n')
            .slice(-LOG_TAIL),
        }),
      );
  console.log(`\n${summaryText(total, tails).join('\n')}`);
  return total.failed === 0 ? 0 : 1;
}

if (require.main === module) {
  main(process.argv.slice(2)).then((code) => {
    process.exitCode = code;
  });
}

module.exports = { ReportReader, schedule, settle, summaryLine, summaryText, WAITS_FOR };
