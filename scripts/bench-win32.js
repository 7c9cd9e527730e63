#!/usr/bin/env node
// Runs the benchmark rows of the signing and payload exports against the
// Windows build, in the 32-bit Windows node.exe under Wine, so that the ratios
// to the same peers show how the module does on its real target.
'use strict';

const { spawnSync } = require('node:child_process');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const env = {
  ...process.env,
  ADDON_MODULE: path.join(root, 'build', 'win32-ia32', 'addon.node'),
};
const rows = process.argv.slice(2).length
  ? process.argv.slice(2)
  : ['password', 'signing', 'payload'];
const result = spawnSync(
  'bash',
  [path.join(root, 'scripts', 'win32', 'node.sh'), path.join(root, 'bench', 'run.js'), ...rows],
  { cwd: root, stdio: 'inherit', env },
);
process.exitCode = result.status ?? 1;
