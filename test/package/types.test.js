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
  return {
    name: `TypeScript ${manifest.version}`,
    tsc: path.join(root, 'node_modules', name, 'bin', 'tsc'),
    major: Number(manifest.version.split('.')[0]),
  };
});

const allFiles = [
  'commonjs.cts',
  'esm.mts',
  'promises.cts',
  'promises.mts',
  'tools.cts',
  'tools.mts',
];
// [what, compiler options, files, where (withNode: @types/node installed), the oldest major version
// that has the options]
// The files that use Node's globals name Node's types themselves, as an
// application's own code would; the bare ones use every export with no
// @types/node installed at all.
const projects = [
  [
    'every entry point, nodenext resolution',
    { module: 'nodenext', moduleResolution: 'nodenext' },
    allFiles,
    { withNode: true },
  ],
  [
    'every export of every entry point without @types/node, nodenext resolution',
    { module: 'nodenext', moduleResolution: 'nodenext' },
    ['bare.cts', 'bare.mts'],
    { withNode: false },
  ],
  [
    'ES module entries through a bundler',
    { module: 'esnext', moduleResolution: 'bundler' },
    ['esm.mts', 'promises.mts', 'tools.mts'],
    { withNode: true },
  ],
  [
    'every export through a bundler without @types/node',
    { module: 'esnext', moduleResolution: 'bundler' },
    ['bare.mts'],
    { withNode: false },
  ],
  // TypeScript 7 no longer has node10 resolution.
  [
    'CommonJS entry, classic node10 resolution with esModuleInterop',
    { module: 'commonjs', moduleResolution: 'node10', esModuleInterop: true },
    ['classic.ts'],
    { withNode: true, below: 7 },
  ],
  [
    'the subpaths under node10 resolution (typesVersions), without @types/node',
    { module: 'commonjs', moduleResolution: 'node10', esModuleInterop: true },
    ['node10.ts'],
    { withNode: false, below: 7 },
  ],
];

test('the types accept every export as documented and refuse the wrong calls', async (t) => {
  const bases = {};
  for (const withNode of [true, false]) {
    const base = fs.mkdtempSync(
      path.join(os.tmpdir(), `addon-types-${withNode ? 'node' : 'bare'}-`),
    );
    t.after(() => fs.rmSync(base, { recursive: true, force: true }));
    // The package's declarations and manifest copied, not linked: through a
    // link, the compiler would find the checkout's own node_modules/@types.
    const addon = path.join(base, 'node_modules', 'addon');
    for (const folder of ['lib', 'tools'])
      fs.mkdirSync(path.join(addon, folder), { recursive: true });
    fs.copyFileSync(path.join(root, 'package.json'), path.join(addon, 'package.json'));
    for (const folder of ['lib', 'tools']) {
      for (const name of fs
        .readdirSync(path.join(root, folder))
        .filter((n) => /\.d\.m?ts$/.test(n))) {
        fs.copyFileSync(path.join(root, folder, name), path.join(addon, folder, name));
      }
    }
    if (withNode)
      fs.symlinkSync(
        path.join(root, 'node_modules', '@types'),
        path.join(base, 'node_modules', '@types'),
        'dir',
      );
    for (const file of fs.readdirSync(sources))
      fs.copyFileSync(path.join(sources, file), path.join(base, file));
    bases[withNode] = base;
  }

  for (const compiler of compilers) {
    for (const [what, options, files, { withNode, below }] of projects) {
      const skip = below && compiler.major >= below ? `${compiler.name} has no such option` : false;
      await t.test(`${compiler.name}: ${what}`, { skip }, () => {
        const base = bases[withNode];
        const config = path.join(
          base,
          `tsconfig.${compiler.major}.${files.join('+')}.${options.moduleResolution}.json`,
        );
        fs.writeFileSync(
          config,
          JSON.stringify({
            compilerOptions: {
              target: 'es2022',
              lib: ['es2022'],
              strict: true,
              noEmit: true,
              types: [],
              skipLibCheck: false,
              ...options,
            },
            files,
          }),
        );
        const result = spawnSync(process.execPath, [compiler.tsc, '-p', config], {
          cwd: base,
          encoding: 'utf8',
        });
        assert.equal(result.status, 0, `tsc found errors:\n${result.stdout}${result.stderr}`);
        if (!withNode)
          assert.equal(fs.existsSync(path.join(base, 'node_modules', '@types')), false);
      });
    }
  }
});
