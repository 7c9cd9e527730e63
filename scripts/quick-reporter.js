// A reporter for node's test runner (`node --test --test-reporter=./scripts/quick-reporter.js`)
// that prints only what went wrong: one block per failed test, its name, its
// file and line, and the first lines of its message. What the tests write
// and every test that passes stay out. The counts (tests without subtests:
// passed, failed, skipped, todo counted as skipped) go, as JSON, to the file
// that QUICK_REPORT_COUNTS names, for scripts/test.js to sum with the C++
// tests' into its one final line.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const MESSAGE_LINES = 6;
const root = path.resolve(__dirname, '..');

function where(data) {
  if (!data.file) return '(no file)';
  const file = path.relative(root, data.file);
  return data.line ? `${file}:${data.line}` : file;
}

function messageOf(error) {
  // The runner wraps what a test threw; its cause is the test's own error.
  const thrown =
    error?.failureType === 'testCodeFailure' || error?.code === 'ERR_TEST_FAILURE'
      ? (error.cause ?? error)
      : error;
  const text =
    thrown instanceof Error || typeof thrown?.message === 'string'
      ? thrown.message
      : String(thrown);
  const lines = text.split('\n').filter((line) => line.trim() !== '');
  const shown = lines
    .slice(0, MESSAGE_LINES)
    .map((line) => `    ${line.length > 200 ? `${line.slice(0, 197)}...` : line}`);
  if (lines.length > MESSAGE_LINES)
    shown.push(`    (${lines.length - MESSAGE_LINES} more lines: npm run test:quick -- --verbose)`);
  return shown.join('\n');
}

module.exports = async function* quickReporter(source) {
  const counts = { passed: 0, failed: 0, skipped: 0 };
  // Per file and nesting level: whether a test of the next level down has
  // ended since the last test of this level, that is whether the test that
  // ends now had subtests. Subtests end before their parent.
  const hadChildren = new Map();
  const parentOf = (data) => {
    const key = `${data.file}\0${data.nesting}`;
    const parent = hadChildren.get(key) === true;
    hadChildren.set(key, false);
    hadChildren.set(`${data.file}\0${data.nesting - 1}`, true);
    return parent;
  };
  // The names of the tests running in each file, by nesting level, so that
  // a failed subtest is named with the tests around it.
  const running = new Map();
  const fullName = (data) =>
    [...(running.get(data.file) ?? []).slice(0, data.nesting), data.name].join(' > ');
  for await (const event of source) {
    const { data } = event;
    if (event.type === 'test:start') {
      if (!running.has(data.file)) running.set(data.file, []);
      running.get(data.file)[data.nesting] = data.name;
      continue;
    }
    if (event.type !== 'test:pass' && event.type !== 'test:fail') continue;
    const parent = parentOf(data);
    const error = data.details?.error;
    if (event.type === 'test:fail') {
      // A test whose only failure is that of its subtests was reported with them.
      if (parent && error?.failureType === 'subtestsFailed') continue;
      counts.failed++;
      yield `✖ ${fullName(data)}\n  ${where(data)}\n${messageOf(error)}\n`;
      continue;
    }
    if (parent) continue;
    if (data.skip !== undefined || data.todo !== undefined) counts.skipped++;
    else counts.passed++;
  }
  if (process.env.QUICK_REPORT_COUNTS)
    fs.writeFileSync(process.env.QUICK_REPORT_COUNTS, JSON.stringify(counts));
};
