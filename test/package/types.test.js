'use strict';

// The package's types as an application's TypeScript resolves them from
// node_modules/addon: `tsc --noEmit --strict` over typed uses of every entry
// point (each file also holds calls marked @ts-expect-error, which fail the
// check when the types accept them), under the resolution modes applications
// use, with TypeScript 5 and 7. `types: []` (TypeScript 7's default) keeps
// Node's types out unless a file names them, and skipLibCheck stays off, so
// the package's own declaration files are checked too; `lib` has no DOM, as
// in a main process or on a server.

const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const sources = path.join(root, 'test', 'types');
const compilers = ['typescript5', 'typescript7'].map((name) => {
  const manifest = require(path.join(root, 'node_modules', name, 'package.json'));
  return { name: `TypeScript ${manifest.version}`, tsc: path.join(root, 'node_modules', name, 'bin', 'tsc'), major: Number(manifest.version.split('.')[0]) };
});

const allFiles = ['commonjs.cts', 'esm.mts', 'promises.cts', 'promises.mts', 'tools.cts', 'tools.mts'];
// [what, compiler options, files, the oldest major version that has the options]
const projects = [
  ['every entry point, nodenext resolution', { module: 'nodenext', moduleResolution: 'nodenext' }, allFiles],
  ['every entry point from files that use no Node global, nodenext resolution',
    { module: 'nodenext', moduleResolution: 'nodenext' }, ['bare.cts', 'bare.mts']],
  ['ES module entries through a bundler', { module: 'esnext', moduleResolution: 'bundler' }, ['esm.mts', 'promises.mts', 'tools.mts', 'bare.mts']],
  // TypeScript 7 no longer has node10 resolution.
  ['CommonJS entry, classic node10 resolution with esModuleInterop',
    { module: 'commonjs', moduleResolution: 'node10', esModuleInterop: true }, ['classic.ts'], { below: 7 }],
];

test('the types accept every export as documented and refuse the wrong calls', async (t) => {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-types-'));
  t.after(() => fs.rmSync(base, { recursive: true, force: true }));
  fs.mkdirSync(path.join(base, 'node_modules'));
  fs.symlinkSync(root, path.join(base, 'node_modules', 'addon'), 'dir');
  fs.symlinkSync(path.join(root, 'node_modules', '@types'), path.join(base, 'node_modules', '@types'), 'dir');
  for (const file of fs.readdirSync(sources)) fs.copyFileSync(path.join(sources, file), path.join(base, file));

  for (const compiler of compilers) {
    for (const [what, options, files, only] of projects) {
      const skip = only && compiler.major >= only.below ? `${compiler.name} has no such option` : false;
      await t.test(`${compiler.name}: ${what}`, { skip }, () => {
        const config = path.join(base, `tsconfig.${compiler.major}.${files.join('+')}.${options.moduleResolution}.json`);
        fs.writeFileSync(config, JSON.stringify({
          compilerOptions: { target: 'es2022', lib: ['es2022'], strict: true, noEmit: true, types: [], skipLibCheck: false, ...options },
          files,
        }));
        const result = spawnSync(process.execPath, [compiler.tsc, '-p', config], { cwd: base, encoding: 'utf8' });
        assert.equal(result.status, 0, `tsc found errors:\n${result.stdout}${result.stderr}`);
      });
    }
  }
});
