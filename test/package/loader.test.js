'use strict';

// The loader (index.js) picks the binary of the running platform and arch:
// the one built in its folder, or else its prebuild. The cases run the loader
// in fixture folders under a faked platform and arch, with a .node handler
// that records which file it was asked to load instead of loading it.

const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');

const fake = `
const [platform, arch] = process.env.LOADER_TARGET.split('-');
Object.defineProperty(process, 'platform', { value: platform });
Object.defineProperty(process, 'arch', { value: arch });
require.extensions['.node'] = (module, filename) => {
  module.exports = { loaded: require('node:path').relative(process.env.LOADER_DIR, filename) };
};
`;

function runLoader(folder, target) {
  const result = spawnSync(
    process.execPath,
    [
      '-r',
      path.join(folder, 'fake.js'),
      '-e',
      `
      const entry = ${JSON.stringify(path.join(folder, 'lib', 'index.js'))};
      try { console.log(JSON.stringify(require(entry))); }
      catch (error) { console.log(JSON.stringify({ error: error.message, code: error.code })); }`,
    ],
    { encoding: 'utf8', env: { ...process.env, LOADER_TARGET: target, LOADER_DIR: folder } },
  );
  assert.equal(result.status, 0, result.stderr);
  return JSON.parse(result.stdout);
}

const LINUX_BUILD = 'build/Release/addon.node';
const WIN32_BUILD = 'build/win32-ia32/addon.node';
const LINUX_PREBUILD = 'prebuilds/linux-x64/addon.node';
const WIN32_PREBUILD = 'prebuilds/win32-ia32/addon.node';
const ALL = [LINUX_BUILD, WIN32_BUILD, LINUX_PREBUILD, WIN32_PREBUILD];

// [running target, files in the package folder, expected file or error parts]
const cases = [
  ['linux-x64', ALL, { loaded: LINUX_BUILD }],
  ['linux-x64', [LINUX_PREBUILD, WIN32_PREBUILD, WIN32_BUILD], { loaded: LINUX_PREBUILD }],
  [
    'linux-x64',
    [WIN32_BUILD, WIN32_PREBUILD],
    { error: ['linux x64', LINUX_PREBUILD, '`npm run build:linux`'] },
  ],
  ['win32-ia32', ALL, { loaded: WIN32_BUILD }],
  ['win32-ia32', [LINUX_BUILD, LINUX_PREBUILD, WIN32_PREBUILD], { loaded: WIN32_PREBUILD }],
  // Nothing builds on Windows: the way there is a package with the prebuild.
  [
    'win32-ia32',
    [LINUX_BUILD, LINUX_PREBUILD],
    {
      error: [
        'win32 ia32',
        WIN32_PREBUILD,
        'nothing can be built on Windows',
        '`npm run prebuild`',
      ],
      not: ['npm rebuild', 'build:win32'],
    },
  ],
  [
    'linux-arm64',
    [LINUX_PREBUILD],
    { error: ['linux arm64', 'prebuilds/linux-arm64/addon.node', '`npm run build:linux`'] },
  ],
  ['linux-arm64', [LINUX_BUILD, LINUX_PREBUILD], { loaded: LINUX_BUILD }],
  [
    'win32-x64',
    [WIN32_BUILD, WIN32_PREBUILD],
    {
      error: ['win32 x64', 'prebuilds/win32-x64/addon.node', '32-bit (ia32)'],
      not: ['npm rebuild', 'build:win32'],
    },
  ],
  ['darwin-arm64', ALL, { error: ['darwin arm64', 'prebuilds/darwin-arm64/addon.node', 'linux'] }],
];

test('the loader takes the running platform and arch binary, built before prebuilt', async (t) => {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-loader-'));
  t.after(() => fs.rmSync(base, { recursive: true, force: true }));
  let n = 0;
  for (const [target, files, expected] of cases) {
    await t.test(`${target} with ${files.join(', ')}`, () => {
      const folder = path.join(base, String(n++));
      fs.mkdirSync(folder);
      fs.mkdirSync(path.join(folder, 'lib'));
      fs.copyFileSync(path.join(root, 'lib', 'index.js'), path.join(folder, 'lib', 'index.js'));
      fs.writeFileSync(path.join(folder, 'fake.js'), fake);
      for (const file of files) {
        fs.mkdirSync(path.join(folder, path.dirname(file)), { recursive: true });
        fs.writeFileSync(path.join(folder, file), '');
      }
      const result = runLoader(folder, target);
      if (expected.loaded) {
        assert.deepEqual(result, { loaded: path.normalize(expected.loaded) });
      } else {
        assert.equal(result.code, 'ERR_ADDON_NO_BINARY', JSON.stringify(result));
        for (const part of expected.error)
          assert.ok(result.error.includes(part), `${result.error}\nlacks ${part}`);
        for (const part of expected.not ?? [])
          assert.ok(!result.error.includes(part), `${result.error}\nsays ${part}`);
      }
    });
  }
});

test('the entries hand out the binary exports object itself', async () => {
  const binary = require(path.join(root, 'build', 'Release', 'addon.node'));
  const loaded = require(path.join(root, 'lib', 'index.js'));
  assert.equal(loaded, binary);
  assert.deepEqual(Object.keys(loaded), ['e', 'u', 'g', 'h', 'd', 'pwd', 'i']);

  const esm = await import(path.join(root, 'lib', 'index.mjs'));
  assert.equal(esm.default, binary);
  // A namespace lists its names sorted; each named export is the binary's function.
  assert.deepEqual(Object.keys(esm), ['d', 'default', 'e', 'g', 'h', 'i', 'pwd', 'u']);
  for (const name of Object.keys(binary)) assert.equal(esm[name], binary[name], name);
});
