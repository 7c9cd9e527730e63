'use strict';

// The test command's summary: what it counts from the TAP of node's test
// runner and from ctest's report, and how a suite's exit status folds in.

const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { ReportReader, schedule, settle, summaryText } = require('../../scripts/test-all');

function read(text) {
  const reader = new ReportReader();
  for (const line of text.split('\n')) reader.line(line);
  return reader.counts;
}

const tapGroup = `TAP version 13
# Subtest: group
    # Subtest: passes
    ok 1 - passes
      ---
      duration_ms: 1.5
      ...
    # Subtest: fails
    not ok 2 - fails
      ---
      duration_ms: 1.9
      location: '/somewhere/test/js/a.test.js:5:11'
      failureType: 'testCodeFailure'
      error: '1 == 2'
      code: 'ERR_ASSERTION'
      stack: |-
        TestContext.<anonymous> (/somewhere/test/js/a.test.js:5:36)
      ...
    # Subtest: skipped
    ok 3 - skipped # SKIP no compiler
    1..3
not ok 1 - group
  ---
  failureType: 'subtestsFailed'
  error: '1 subtest failed'
  ...
# Subtest: plain
ok 2 - plain
# Subtest: todo
not ok 3 - todo # TODO
  ---
  error: 'x'
  ...
`;

const tapHook = `# Subtest: group with a broken hook
    # Subtest: inner
    ok 1 - inner
    1..1
not ok 1 - group with a broken hook
  ---
  location: '/somewhere/test/js/c.test.js:2:1'
  failureType: 'hookFailed'
  error: |-
    hook broke
    at the second line
  ...
`;

const ctest = `Test project /somewhere/build
      Start  1: Base64Encode.MatchesRfc4648Vectors
 1/5 Test  #1: Base64Encode.MatchesRfc4648Vectors ............   Passed    0.01 sec
 2/5 Test  #2: Sha1.LongMessage .............................***Failed    0.02 sec
 3/5 Test  #3: Zip.NeedsWine ................................***Skipped   0.00 sec
 4/5 Test  #4: Zip.Gone .....................................***Not Run   0.00 sec
 5/5 Test  #5: Cases/Writer.Decides/A_InMemory  # GetParam() = (A, in memory) ...` +
  `   Passed    0.01 sec

60% tests passed, 2 tests failed out of 5
`;

// [description, report, counts, failures as "name: message"]
const reports = [
  [
    'a group counts through its cases; skip and todo count as skipped',
    tapGroup,
    { passed: 2, failed: 1, skipped: 2 },
    ['group > fails: 1 == 2'],
  ],
  [
    'a group that fails by itself after its cases passed is a failure of its own',
    tapHook,
    { passed: 1, failed: 1, skipped: 0 },
    ['group with a broken hook: hook broke\nat the second line'],
  ],
  [
    "ctest's lines: passed, failed, skipped, not run, a parameterised name",
    ctest,
    { passed: 2, failed: 2, skipped: 1 },
    ['Sha1.LongMessage: Failed', 'Zip.Gone: Not Run'],
  ],
  [
    'build output around the reports is ignored',
    `[ 50%] Building CXX object ok 1 - not a test point\n${ctest}`,
    { passed: 2, failed: 2, skipped: 1 },
    ['Sha1.LongMessage: Failed', 'Zip.Gone: Not Run'],
  ],
];

test('the reports are counted test by test', async (t) => {
  for (const [description, report, expected, failures] of reports) {
    await t.test(description, () => {
      const counts = read(report);
      assert.deepEqual(
        { passed: counts.passed, failed: counts.failed, skipped: counts.skipped },
        expected,
      );
      assert.deepEqual(counts.failures.map((f) => `${f.name}: ${f.message}`), failures);
    });
  }
  await t.test('a failure names its file', () => {
    assert.match(read(tapGroup).failures[0].where, /test[\\/]js[\\/]a\.test\.js:5$/);
  });
});

test("a suite's exit status folds into its counts", async (t) => {
  // [description, counts reported, status, counts after]
  const cases = [
    ['nothing reported, status 0: one passed check', [0, 0, 0], 0, [1, 0, 0]],
    ['nothing reported, status 1: one failure', [0, 0, 0], 1, [0, 1, 0]],
    ['every test passed but the suite failed: one failure more', [5, 0, 1], 1, [5, 1, 1]],
    ['a failed test explains the status', [5, 2, 0], 1, [5, 2, 0]],
    ['tests reported, status 0', [5, 0, 1], 0, [5, 0, 1]],
  ];
  for (const [description, [passed, failed, skipped], status, after] of cases) {
    await t.test(description, () => {
      const failures = Array.from({ length: failed }, (_, i) => ({ name: `t${i}` }));
      const counts = settle('linux', { counts: { passed, failed, skipped, failures }, status });
      assert.deepEqual([counts.passed, counts.failed, counts.skipped], after);
      assert.equal(counts.failures.length, counts.failed);
    });
  }
});

test("a failure's summary says why, with the start of a child's standard error", (t) => {
  // A real run of node's test runner over a case whose child fails: the
  // summary must carry the case's name, file and line, and what the child
  // wrote, since in CI the summary is all that is left of the run.
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-summary-'));
  t.after(() => fs.rmSync(folder, { recursive: true, force: true }));
  const file = path.join(folder, 'child.test.js');
  const stderrLines = Array.from({ length: 14 }, (_, i) => `child problem ${i + 1}`);
  const childSource =
    `process.stderr.write(${JSON.stringify(stderrLines.join('\n'))}); process.exit(3)`;
  fs.writeFileSync(
    file,
    [
      "'use strict';",
      "const test = require('node:test');",
      "const assert = require('node:assert/strict');",
      "const { spawnSync } = require('node:child_process');",
      "test('runs a child that fails', () => {",
      `  const script = ${JSON.stringify(childSource)};`,
      "  const run = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });",
      '  assert.equal(run.status, 0, run.stderr);',
      '});',
      "test('passes', () => {});",
      '',
    ].join('\n'),
  );
  // The child runner is the test's own: not a subtest of this run, and with
  // no reporter or preload that this run's NODE_OPTIONS may name.
  const env = { ...process.env, NODE_OPTIONS: '' };
  delete env.NODE_TEST_CONTEXT;
  const run = spawnSync(process.execPath, ['--test', '--test-reporter=tap', file], {
    encoding: 'utf8',
    env,
  });
  assert.equal(run.status, 1, run.stderr);
  const counts = read(run.stdout);
  assert.deepEqual([counts.passed, counts.failed, counts.skipped], [1, 1, 0]);
  const lines = summaryText({
    ...counts,
    failures: counts.failures.map((f) => ({ suite: 'linux', ...f })),
  });
  assert.match(
    lines[1],
    /^ {2}linux: runs a child that fails \(.*child\.test\.js:5\): child problem 1$/,
  );
  assert.deepEqual(lines.slice(2, 12), stderrLines.slice(1, 11).map((line) => `      ${line}`));
  assert.match(lines[12], /^ {6}\.\.\. \(\d+ more lines in build\/test-logs\/linux\.log\)$/);
  assert.equal(lines.at(-1), '1 passed, 1 failed, 0 skipped');
});

// The suites start side by side, apart from those that need another suite's
// results. Each run records which suites had ended when it started; the
// running ones are ended in the order they started, and again in the
// reverse order, so that a wait which is not kept shows in one of them.
const SCHEDULE_TEST =
  'the suites run side by side; package waits for linux and win32, --verbose one at a time';
test(SCHEDULE_TEST, async (t) => {
  const all = ['style', 'linux', 'win32', 'package', 'sanitize', 'fuzz'];
  const cases = [
    { name: 'all suites', suites: all, serial: false, waits: { package: ['linux', 'win32'] } },
    {
      name: 'package without win32',
      suites: ['linux', 'package'],
      serial: false,
      waits: { package: ['linux'] },
    },
    { name: 'package alone', suites: ['package'], serial: false, waits: {} },
    {
      name: 'serial',
      suites: ['style', 'linux', 'fuzz'],
      serial: true,
      waits: { linux: ['style'], fuzz: ['style', 'linux'] },
    },
  ];
  const runs = cases.flatMap((c) => [[c, false], [c, true]]);
  for (const [{ name, suites, serial, waits }, reverse] of runs) {
    const first = reverse ? 'the last started' : 'the first started';
    await t.test(`${name}, ${first} ending first`, async () => {
      const ended = [];
      const endedAtStart = {};
      const release = new Map();
      const results = schedule(
        suites,
        (suite) => {
          endedAtStart[suite] = [...ended];
          return new Promise((resolve) => release.set(suite, resolve)).then(() => {
            ended.push(suite);
            return suite;
          });
        },
        { serial },
      );
      while (ended.length < suites.length) {
        await new Promise(setImmediate);
        const running = [...release.keys()].filter((suite) => !ended.includes(suite));
        assert.ok(running.length > 0, `nothing runs after ${ended.join(', ')}`);
        release.get(reverse ? running.at(-1) : running[0])();
        await new Promise(setImmediate);
      }
      for (const suite of suites) {
        const expected = waits[suite] ?? [];
        if (expected.length === 0) {
          assert.deepEqual(endedAtStart[suite], [], `${suite} started at once`);
        }
        for (const other of expected) {
          assert.ok(endedAtStart[suite].includes(other), `${suite} started before ${other} ended`);
        }
      }
      assert.deepEqual(await Promise.all(suites.map((suite) => results.get(suite))), suites);
    });
  }
});
