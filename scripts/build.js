#!/usr/bin/env node
// Builds build/Release/addon.node and the C++ tests: checks the system
// packages, configures CMake (picking up ADDON_SETTINGS_FILE) and builds.
'use strict';

const { execFileSync } = require('node:child_process');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const buildDir = path.join(root, 'build');

function run(command, args) {
  execFileSync(command, args, { cwd: root, stdio: 'inherit' });
}

try {
  run('bash', [path.join(root, 'scripts', 'setup-system.sh')]);
  const settingsFile = path.resolve(
    process.env.ADDON_SETTINGS_FILE || path.join(root, 'settings', 'default.json'),
  );
  run('cmake', [
    '-S', root, '-B', buildDir, '-DCMAKE_BUILD_TYPE=Release',
    `-DADDON_SETTINGS_FILE=${settingsFile}`, '--log-level=WARNING',
  ]);
  run('cmake', ['--build', buildDir, '--parallel', String(Math.max(os.availableParallelism(), 1))]);
} catch (error) {
  process.exitCode = error.status || 1;
}
