#!/usr/bin/env node
// Runs both suites against the current build: the JavaScript tests of the
// module (node's test runner) and the C++ tests of the core routines (ctest).
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const jsTests = fs
  .readdirSync(path.join(root, 'test', 'js'))
  .filter((name) => name.endsWith('.test.js'))
  .map((name) => path.join('test', 'js', name));

const steps = [
  ['node', ['--test', ...jsTests]],
  ['ctest', ['--test-dir', 'build', '--output-on-failure', '-j', '8']],
];

let failed = false;
for (const [command, args] of steps) {
  const result = spawnSync(command, args, { cwd: root, stdio: 'inherit' });
  if (result.status !== 0) failed = true;
}
process.exitCode = failed ? 1 : 0;
