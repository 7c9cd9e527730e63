'use strict';

// The package as an application team gets it: a clone builds its prebuilt
// binaries with a settings file of its own and packs them; an application
// installs the tarball with plain `npm install` and loads the module, on
// Linux and in the Windows node.exe under Wine; a tarball without prebuilds
// builds from source on install. The packed file list is checked on the way.

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { makeZip } = require('../js/support/zip-fixture');
const staging = require('./support/staging');

const { root, run, cleanEnv } = staging;
const TIMEOUT = 10 * 60 * 1000;
const nodeSh = path.join(root, 'scripts', 'win32', 'node.sh');
const win32Deps = path.join(root, 'build', 'win32-deps');

// What the tarball may hold; every packed path must match one of these.
const ALLOWED = [
  /^package\.json$/,
  /^README\.md$/,
  /^CHANGELOG\.md$/,
  /^lib\/(index|promises)\.(js|mjs|d\.ts|d\.mts)$/,
  /^CMakeLists\.txt$/,
  /^CMakePresets\.json$/,
  /^cmake\/[\w./-]+\.cmake$/,
  // A dependency's build configuration (mbedTLS's takes a header).
  /^cmake\/deps\/[\w-]+\/[\w.-]+\.h$/,
  /^src\/[\w/.-]+\.(cc|h)$/,
  /^settings\/(default\.json|rules\.js|generate\.js)$/,
  /^scripts\/(install\.js|build\.js|setup-system\.sh)$/,
  /^prebuilds\/(linux-x64|win32-ia32)\/addon\.node$/,
  // The licence notices of the code linked into each binary.
  /^prebuilds\/(linux-x64|win32-ia32)\/LICENSE\.[\w-]+\.txt$/,
  // The promise forms and the producer tools, plain JavaScript entries.
  /^lib\/promises\/[\w.-]+\.js$/,
  /^tools\/[\w.-]+\.(js|mjs|d\.ts|d\.mts)$/,
];
// What it must hold whatever else changes.
const REQUIRED = [
  'package.json', 'README.md', 'CHANGELOG.md', 'lib/index.js', 'lib/index.mjs', 'lib/index.d.ts',
  'lib/index.d.mts', 'CMakeLists.txt', 'CMakePresets.json', 'cmake/Dependencies.cmake',
  'scripts/install.js', 'scripts/build.js', 'scripts/setup-system.sh', 'settings/default.json',
  'prebuilds/linux-x64/addon.node', 'prebuilds/win32-ia32/addon.node',
  'prebuilds/linux-x64/LICENSE.mbedtls.txt', 'prebuilds/win32-ia32/LICENSE.mbedtls.txt',
];
// What it must never hold.
const FORBIDDEN = [
  /^build\//, /(^|\/)settings\.used\.json$/, /^settings\/(?!(default\.json|rules\.js|generate\.js)$)/, /^test\//,
  /^bench\//, /node\.exe$/i, /wineprefix/i, /\.tgz$/,
];

// `npm run prebuild` in the clone `dir` with `settingsFile`, as the
// application team runs it: prebuilds/linux-x64 and prebuilds/win32-ia32.
function buildPrebuilds(dir, settingsFile) {
  // The Debian sources that a build unpacks into build/deps/src are taken
  // from the checkout when it has them, as a clone that has built once would.
  const sources = path.join(root, 'build', 'deps', 'src');
  if (fs.existsSync(sources)) fs.cpSync(sources, path.join(dir, 'build', 'deps', 'src'), { recursive: true });
  const output = run('npm', ['run', 'prebuild'], {
    cwd: dir,
    env: cleanEnv({ ADDON_SETTINGS_FILE: settingsFile, CMAKE_BUILD_PARALLEL_LEVEL: '4' }),
    timeout: TIMEOUT,
  });
  assert.ok(output.includes(`settings file ${settingsFile}`), `the prebuild named no settings file:\n${output}`);
  return output;
}

// A packed text file: any file but a binary (one with a zero byte).
function packedTexts(dir, list) {
  return list
    .map((file) => [file, fs.readFileSync(path.join(dir, file))])
    .filter(([, bytes]) => !bytes.includes(0))
    .map(([file, bytes]) => [file, bytes.toString('latin1')]);
}

// A fresh application folder: its own package.json and nothing else.
function makeApp(dir, name) {
  const app = path.join(dir, name);
  fs.mkdirSync(app);
  fs.writeFileSync(path.join(app, 'package.json'),
    `${JSON.stringify({ name, version: '1.0.0', private: true }, null, 2)}\n`);
  return app;
}

// `npm install <tarball>` in the application, as its developer types it;
// --prefer-offline only lets npm take the two dependencies from its cache.
function installTarball(app, tarball) {
  run('npm', ['install', '--prefer-offline', '--no-audit', '--no-fund', tarball], {
    cwd: app, env: cleanEnv({ CMAKE_BUILD_PARALLEL_LEVEL: '4' }), timeout: TIMEOUT,
  });
}

// Fixtures and expected results of consumer-check.js for the given settings.
function writeCheckFixtures(app, settings) {
  const key = 'key-from-the-server';
  const password = 'caller-password';
  const url = 'https://api.example.test/v1/items?id=7';
  const table = Buffer.from(settings.PayloadScrambleTable, 'hex');
  const body = zlib.deflateRawSync(Buffer.from('decoded by the application'));
  for (let n = 0; n < body.length; n++) body[n] ^= table[n % 255];
  fs.writeFileSync(path.join(app, 'payload.bin'), Buffer.concat([Buffer.from([0, 0]), body]));
  const entries = (secret, text) => [{ name: 'docs/' }, { name: 'docs/a.txt', data: text, password: secret }];
  fs.writeFileSync(path.join(app, 'u.zip'), makeZip(entries(password, 'written by u')));
  fs.writeFileSync(path.join(app, 'e.zip'), makeZip(entries(
    settings.PackagePasswordPart1 + settings.PackagePasswordPart2 + key, 'written by e')));
  const signature = crypto.createHmac('sha1', settings.UrlSigningKey).update(url).digest('base64');
  fs.writeFileSync(path.join(app, 'expected.json'), JSON.stringify({ key, password, url }));
  fs.copyFileSync(path.join(__dirname, 'support', 'consumer-check.js'), path.join(app, 'check.js'));
  return {
    results: {
      pwd: settings.CredentialPrefix + Buffer.from('hello').toString('base64'),
      h: signature,
      g: { label: settings.CredentialPrefix, urlsign: signature, userid: 'user-1', marker: settings.TimestampMarker },
      d: 'decoded by the application',
    },
    extracted: {
      u: { answer: true, text: 'written by u' },
      e: { answer: true, text: 'written by e' },
      extractWithKey: { answer: true, text: 'written by e' },
    },
    promised: { decode: 'decoded by the application', esm: true },
  };
}

function report(stdout) {
  const line = stdout.split(/\r?\n/).find((text) => text.startsWith('consumer-report '));
  assert.ok(line, `no report in:\n${stdout}`);
  const parsed = JSON.parse(line.slice('consumer-report '.length));
  assert.equal(parsed.error, undefined, parsed.error);
  return parsed;
}

const state = {};

test.before(() => {
  state.base = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-consumer-'));
  state.clone = path.join(state.base, 'clone');
  staging.copyCheckout(state.clone);
  // Things a used checkout has lying around that must stay out of the package.
  for (const file of ['build/win32-deps/node/node.exe', 'build/win32-deps/wineprefix/system.reg']) {
    fs.mkdirSync(path.dirname(path.join(state.clone, file)), { recursive: true });
    fs.writeFileSync(path.join(state.clone, file), 'not for the package');
  }
  const before = packedTexts(state.clone, staging.packList(state.clone)).map(([, text]) => text).join('\n');
  state.settings = staging.productionLikeSettings(before);
  state.settingsFile = path.join(state.clone, 'settings', 'production.json');
  fs.writeFileSync(state.settingsFile, `${JSON.stringify(state.settings, null, 2)}\n`);
  state.prebuildOutput = buildPrebuilds(state.clone, state.settingsFile);
  state.list = staging.packList(state.clone);
  fs.mkdirSync(path.join(state.base, 'tarballs'));
  state.tarball = staging.pack(state.clone, path.join(state.base, 'tarballs'));
});

test.after(() => {
  if (state.base) fs.rmSync(state.base, { recursive: true, force: true });
});

test('the tarball holds what an application needs and nothing else', () => {
  for (const file of REQUIRED) assert.ok(state.list.includes(file), `${file} is not packed`);
  // Everything a build from source reads: the sources and the CMake files.
  const sources = run('git', ['ls-files', 'src', 'cmake'], { cwd: root }).split('\n').filter(Boolean);
  for (const file of sources) assert.ok(state.list.includes(file), `${file} is not packed`);
  for (const file of state.list) {
    assert.ok(!FORBIDDEN.some((pattern) => pattern.test(file)), `${file} must not be packed`);
    assert.ok(ALLOWED.some((pattern) => pattern.test(file)), `${file} is packed but not expected`);
  }
});

test('no value of the build settings is in a packed name or text file', () => {
  const forms = staging.leakForms(state.settings);
  const texts = packedTexts(state.clone, state.list);
  assert.ok(texts.length > 50, 'the packed text files were read');
  for (const [what, value] of forms) {
    for (const file of state.list) assert.ok(!file.includes(value), `${what} is in the packed name ${file}`);
    for (const [file, text] of texts) assert.ok(!text.includes(value), `${what} is in the packed file ${file}`);
  }
});

test('an application installs the tarball with its prebuilds: nothing is compiled', async (t) => {
  const app = makeApp(state.base, 'app-prebuilt');
  installTarball(app, state.tarball);
  const installed = path.join(app, 'node_modules', 'addon');
  assert.ok(fs.existsSync(path.join(installed, 'prebuilds', 'linux-x64', 'addon.node')));
  assert.ok(!fs.existsSync(path.join(installed, 'build')), 'the install built something');
  const expected = writeCheckFixtures(app, state.settings);

  await t.test('Linux node requires and imports it', () => {
    const seen = report(run(process.execPath, ['check.js'], { cwd: app }));
    assert.deepEqual(seen, { platform: `linux-${process.arch}`, binary: ['prebuilds/linux-x64/addon.node'], ...expected });
  });

  for (const host of ['node', 'electron']) {
    await t.test(`the Windows ${host}.exe under Wine requires and imports it`, () => {
      assert.ok(fs.existsSync(path.join(win32Deps, 'node', 'node.exe')),
        'no Windows node.exe: run `npm run test:win32` once first');
      const stdout = run('bash', [nodeSh, '--host', host, 'check.js'], {
        cwd: app, env: cleanEnv({ TZ: 'UTC', LANG: 'C.UTF-8', LC_ALL: '' }), timeout: TIMEOUT,
      });
      assert.deepEqual(report(stdout), { platform: 'win32-ia32', binary: ['prebuilds/win32-ia32/addon.node'], ...expected });
    });
  }
});

test('an application installs a tarball without prebuilds: it builds from source', () => {
  const dir = path.join(state.base, 'clone-source');
  staging.copyCheckout(dir);
  const tarball = staging.pack(dir, path.join(state.base, 'tarballs'));
  const app = makeApp(state.base, 'app-source');
  installTarball(app, tarball);
  const installed = path.join(app, 'node_modules', 'addon');
  assert.ok(!fs.existsSync(path.join(installed, 'prebuilds')));
  const development = JSON.parse(fs.readFileSync(path.join(root, 'settings', 'default.json'), 'utf8'));
  const expected = writeCheckFixtures(app, development);
  const seen = report(run(process.execPath, ['check.js'], { cwd: app }));
  assert.deepEqual(seen, { platform: `linux-${process.arch}`, binary: ['build/Release/addon.node'], ...expected });
});
