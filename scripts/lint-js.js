// The JavaScript and TypeScript part of the style check: ESLint with the
// committed eslint.config.js (its recommended rules and the 100 columns of
// .editorconfig), and those 100 columns on the TypeScript sources, which
// ESLint does not parse here. Lines that hold a URL may run longer, as in
// the lint. Returns true when both pass.
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const MAX_COLUMNS = 100;

function eslintPasses(root) {
  let bin;
  try {
    const manifest = require.resolve('eslint/package.json', { paths: [root] });
    bin = path.join(path.dirname(manifest), require(manifest).bin.eslint);
  } catch {
    console.error('eslint is missing: run `npm install` (it is a devDependency)');
    return false;
  }
  const result = spawnSync(process.execPath, [bin, '--max-warnings', '0', '.'], {
    cwd: root,
    stdio: 'inherit',
  });
  if (result.status !== 0) console.error('eslint: the JavaScript sources break its rules');
  return result.status === 0;
}

// [name, text] of each tracked TypeScript file; the faults of its long lines.
function longTypeScriptLines(files) {
  const faults = [];
  for (const { name, text } of files) {
    if (text === null || !/\.(?:ts|mts|cts)$/.test(name)) continue;
    text.split('\n').forEach((line, index) => {
      if ([...line].length > MAX_COLUMNS && !/\bhttps?:\/\//.test(line)) {
        faults.push(`${name}:${index + 1}: ${[...line].length} columns (at most ${MAX_COLUMNS})`);
      }
    });
  }
  return faults;
}

/** Runs both checks over `files` ({ name, text } of the tracked files) in `root`. */
function lintJs(root, files) {
  let ok = eslintPasses(root);
  const faults = longTypeScriptLines(files);
  for (const fault of faults) console.error(fault);
  if (faults.length > 0) ok = false;
  return ok;
}

module.exports = { lintJs, longTypeScriptLines, MAX_COLUMNS };

if (require.main === module) {
  const root = path.resolve(__dirname, '..');
  const listed = spawnSync('git', ['ls-files', '-z'], { cwd: root, encoding: 'utf8' });
  const files = listed.stdout
    .split('\0')
    .filter((name) => /\.(?:ts|mts|cts)$/.test(name) && fs.existsSync(path.join(root, name)))
    .map((name) => ({ name, text: fs.readFileSync(path.join(root, name), 'utf8') }));
  process.exitCode = lintJs(root, files) ? 0 : 1;
}
