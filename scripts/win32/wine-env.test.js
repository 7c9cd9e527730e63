// Checks the behaviour of node.exe under Wine that our Windows tests rely on:
//   scripts/win32/node.sh --test scripts/win32/wine-env.test.js
// Also passes on Linux with the local node.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const cp = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const node = (args, opts = {}) => cp.spawnSync(process.execPath, args, { encoding: 'utf8', ...opts });

test('the test runner runs this file in a child process', () => {
  assert.match(process.env.NODE_TEST_CONTEXT || '', /^child/);
});

test('TZ selects the local time zone of a child node', () => {
  const offset = (tz) => {
    const r = node(['-p', 'new Date(2024, 0, 1, 12).getTimezoneOffset()'], { env: { ...process.env, TZ: tz } });
    assert.strictEqual(r.status, 0, r.stderr);
    return Number(r.stdout.trim());
  };
  assert.strictEqual(offset('UTC'), 0);
  assert.strictEqual(offset('Asia/Tokyo'), -540);
  assert.strictEqual(offset('America/New_York'), 300);
});

test('spawnSync with pipes returns output and exit status', () => {
  const r = node(['-e', 'process.stdout.write("out"); process.stderr.write("err"); process.exit(7)']);
  assert.deepStrictEqual([r.status, r.stdout, r.stderr], [7, 'out', 'err']);
});

test('spawnSync feeds input through a pipe', () => {
  const r = node(['-e', 'process.stdin.pipe(process.stdout)'], { input: 'piped input' });
  assert.deepStrictEqual([r.status, r.stdout], [0, 'piped input']);
});

test('spawnSync with stdio going to files', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'wine-env-'));
  const outFile = path.join(dir, 'out');
  const errFile = path.join(dir, 'err');
  const out = fs.openSync(outFile, 'w');
  const err = fs.openSync(errFile, 'w');
  const r = node(['-e', 'console.log("to file"); console.error("to err"); process.exit(3)'], {
    stdio: ['ignore', out, err],
  });
  fs.closeSync(out);
  fs.closeSync(err);
  assert.strictEqual(r.status, 3);
  assert.strictEqual(fs.readFileSync(outFile, 'utf8').replace(/\r\n/g, '\n'), 'to file\n');
  assert.strictEqual(fs.readFileSync(errFile, 'utf8').replace(/\r\n/g, '\n'), 'to err\n');
  fs.rmSync(dir, { recursive: true });
});
