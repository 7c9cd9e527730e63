'use strict';

// The package's types as an application's TypeScript resolves them from
// node_modules/addon: `tsc --noEmit --strict` over typed uses of both entries
// (each file also holds calls marked @ts-expect-error, which fail the check
// when the types accept them), under the resolution modes applications use.

const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const tsc = path.join(root, 'node_modules', 'typescript', 'bin', 'tsc');
const sources = path.join(root, 'test', 'types');

// [what, compiler options, files]
const projects = [
  ['CommonJS and ES module entries, nodenext resolution',
    { module: 'nodenext', moduleResolution: 'nodenext' }, ['commonjs.cts', 'esm.mts', 'promises.cts', 'promises.mts']],
  ['CommonJS entry, classic node10 resolution with esModuleInterop',
    { module: 'commonjs', moduleResolution: 'node10', esModuleInterop: true }, ['classic.ts']],
  ['ES module entry through a bundler',
    { module: 'esnext', moduleResolution: 'bundler' }, ['esm.mts', 'promises.mts']],
];

test('the types accept every export as documented and refuse the wrong calls', async (t) => {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-types-'));
  t.after(() => fs.rmSync(base, { recursive: true, force: true }));
  fs.mkdirSync(path.join(base, 'node_modules'));
  fs.symlinkSync(root, path.join(base, 'node_modules', 'addon'), 'dir');
  fs.symlinkSync(path.join(root, 'node_modules', '@types'), path.join(base, 'node_modules', '@types'), 'dir');
  for (const file of fs.readdirSync(sources)) fs.copyFileSync(path.join(sources, file), path.join(base, file));

  for (const [what, options, files] of projects) {
    await t.test(what, () => {
      const config = path.join(base, `tsconfig.${files.join('+')}.${options.moduleResolution}.json`);
      fs.writeFileSync(config, JSON.stringify({
        compilerOptions: { target: 'es2022', strict: true, noEmit: true, types: ['node'], ...options },
        files,
      }));
      const result = spawnSync(process.execPath, [tsc, '-p', config], { cwd: base, encoding: 'utf8' });
      assert.equal(result.status, 0, `tsc found errors:\n${result.stdout}${result.stderr}`);
    });
  }
});
