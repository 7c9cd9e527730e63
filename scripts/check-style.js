#!/usr/bin/env node
// Checks the tracked files against the project's style:
//   - the C++ sources against .clang-format (clang-format --dry-run -Werror);
//   - the shell scripts (*.sh, and any file whose first line runs sh or
//     bash) with shellcheck, which reads .shellcheckrc;
//   - the whitespace rules of .editorconfig on every text file: LF line
//     ends, a final newline, no trailing whitespace, no tabs for indent;
//   - the JavaScript with ESLint and the 100 columns on JS and TS (lint-js.js).
// A missing tool is installed from the Debian archive when this runs as root
// with apt-get; otherwise the command to install it is printed. Exits 1 when
// any check fails, after running all of them.
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { lintJs } = require('./lint-js');

const root = path.resolve(__dirname, '..');
const TOOLS = [
  { command: 'clang-format', debianPackage: 'clang-format' },
  { command: 'shellcheck', debianPackage: 'shellcheck' },
];

function run(command, args, options = {}) {
  return spawnSync(command, args, { cwd: root, encoding: 'utf8', ...options });
}

function have(command) {
  return !run(command, ['--version'], { stdio: 'ignore' }).error;
}

// Installs the Debian packages of the missing tools where that is allowed;
// true when every tool is there afterwards.
function ensureTools() {
  const missing = TOOLS.filter((tool) => !have(tool.command));
  if (missing.length === 0) return true;
  const packages = missing.map((tool) => tool.debianPackage);
  const asRoot = typeof process.getuid === 'function' && process.getuid() === 0;
  if (asRoot && have('apt-get')) {
    console.log(`Installing style tools: ${packages.join(' ')}`);
    const env = { ...process.env, DEBIAN_FRONTEND: 'noninteractive' };
    const steps = [
      ['update', '-qq'],
      ['install', '-y', '-qq', '--no-install-recommends', ...packages],
    ];
    for (const step of steps) {
      const result = run('apt-get', step, { env, stdio: ['ignore', 'ignore', 'inherit'] });
      if (result.status !== 0) break;
    }
    if (missing.every((tool) => have(tool.command))) return true;
  }
  console.error(`Missing style tools: ${missing.map((tool) => tool.command).join(', ')}`);
  console.error('Install them with:');
  console.error(`  sudo apt-get update && sudo apt-get install -y ${packages.join(' ')}`);
  return false;
}

function trackedFiles() {
  const listed = run('git', ['ls-files', '-z']);
  if (listed.status !== 0) {
    throw new Error(`git ls-files failed: ${listed.stderr || listed.error}`);
  }
  // A file deleted in the working tree but not yet in the index is skipped.
  return listed.stdout
    .split('\0')
    .filter((name) => name !== '' && fs.existsSync(path.join(root, name)));
}

function isShellScript(name, text) {
  if (name.endsWith('.sh')) return true;
  return /^#!\s*\S*\/(?:env\s+)?(?:ba)?sh\b/.test(text.slice(0, text.indexOf('\n') + 1));
}

// The .editorconfig rules that hold for every file; null when the file keeps them.
function whitespaceFault(text) {
  if (text.length === 0) return null;
  if (text.includes('\r')) return 'has CR characters (line ends must be LF)';
  if (!text.endsWith('\n')) return 'does not end with a newline';
  const lines = text.split('\n');
  for (let i = 0; i < lines.length; i++) {
    if (/[ \t]$/.test(lines[i])) return `line ${i + 1}: trailing whitespace`;
    if (/^ *\t/.test(lines[i])) return `line ${i + 1}: tab in the indent`;
  }
  return null;
}

function main() {
  if (!ensureTools()) return false;
  const files = trackedFiles().map((name) => {
    const bytes = fs.readFileSync(path.join(root, name));
    return { name, text: bytes.includes(0) ? null : bytes.toString('utf8') };
  });
  let ok = true;

  const cpp = files.filter((f) => /\.(cc|h)$/.test(f.name)).map((f) => f.name);
  const format = run('clang-format', ['--dry-run', '-Werror', ...cpp], { stdio: 'inherit' });
  if (format.status !== 0) {
    const version = run('clang-format', ['--version']).stdout.trim();
    console.error(`clang-format: layout differs from .clang-format (${version})`);
    console.error('npm run format rewrites the files in place');
    ok = false;
  }

  const shell = files
    .filter((f) => f.text !== null && isShellScript(f.name, f.text))
    .map((f) => f.name);
  if (run('shellcheck', shell, { stdio: 'inherit' }).status !== 0) ok = false;

  for (const file of files) {
    const fault = file.text === null ? null : whitespaceFault(file.text);
    if (fault) {
      console.error(`${file.name}: ${fault}`);
      ok = false;
    }
  }

  if (!lintJs(root, files)) ok = false;

  const counts = `${cpp.length} C++ files, ${shell.length} shell scripts, ${files.length} files`;
  console.log(`style: ${counts}: ${ok ? 'ok' : 'FAILED'}`);
  return ok;
}

process.exitCode = main() ? 0 : 1;
