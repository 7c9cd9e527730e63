#!/usr/bin/env node
// Runs the JavaScript test suite against the Windows build, in the 32-bit
// Windows node.exe under Wine: once as node.exe, once as a copy renamed
// electron.exe in a folder without node.exe, which shows that the module
// binds to whatever executable hosts it.
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const nodeSh = path.join(root, 'scripts', 'win32', 'node.sh');
const addonPath = path.join(root, 'build', 'win32-ia32', 'addon.node');
const jsTests = fs
  .readdirSync(path.join(root, 'test', 'js'))
  .filter((name) => name.endsWith('.test.js'))
  .map((name) => path.join('test', 'js', name));

// Windows applies today's offset when it converts the file times of a
// package, not the one at each entry's date; UTC keeps those cases exact.
// The narrow encoding of Windows follows the locale; C.UTF-8 gives code page
// 1252, which the tests of non-ASCII paths expect.
const env = { ...process.env, ADDON_MODULE: addonPath, TZ: 'UTC', LANG: 'C.UTF-8', LC_ALL: '' };

function run(args) {
  const result = spawnSync('bash', [nodeSh, ...args], { cwd: root, stdio: 'inherit', env });
  return result.status === 0;
}

let ok = run(['--start']);
try {
  for (const host of ['node', 'electron']) {
    console.log(`\n# Windows build under Wine, host ${host}.exe`);
    if (!run(['--host', host, '--test', '--test-reporter=tap', ...jsTests])) ok = false;
  }
} finally {
  run(['--stop']);
}
process.exitCode = ok ? 0 : 1;
