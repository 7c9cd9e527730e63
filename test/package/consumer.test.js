'use strict';

// The package as an application team gets it: a clone builds its prebuilt
// binaries with a settings file of its own and packs them; an application
// installs the tarball with plain `npm install` and loads the module, on
// Linux and in the Windows node.exe under Wine; a tarball without prebuilds
// builds from source on install, from the dependency sources it carries and
// without installing or fetching anything. The packed file list is checked on
// the way.

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { makeZip } = require('../js/support/zip-fixture');
const staging = require('./support/staging');
const { fingerprintOf } = require('../../settings/rules');
const tools = require('../../tools');
const { readPolicy } = require('../../scripts/pack-sources');

const { root, run, cleanEnv } = staging;
const TIMEOUT = 10 * 60 * 1000;
const nodeSh = path.join(root, 'scripts', 'win32', 'node.sh');
const win32Deps = path.join(root, 'build', 'win32-deps');

// What the tarball may hold; every packed path must match one of these.
const ALLOWED = [
  /^package\.json$/,
  /^README\.md$/,
  /^CHANGELOG\.md$/,
  // The documents the README links to, and the list of error codes they describe.
  /^docs\/[\w-]+\.(md|json)$/,
  /^lib\/(index|promises)\.(js|mjs|d\.ts|d\.mts)$/,
  /^CMakeLists\.txt$/,
  /^CMakePresets\.json$/,
  /^cmake\/[\w./-]+\.cmake$/,
  /^cmake\/deps\/versions\.txt$/,
  // A dependency's build configuration (mbedTLS's takes a header; libsodium's
  // the three memory helpers of a file it does not build).
  /^cmake\/deps\/[\w-]+\/[\w.-]+\.[ch]$/,
  /^src\/[\w/.-]+\.(cc|h)$/,
  /^settings\/(default\.json|rules\.js|generate\.js)$/,
  /^scripts\/(install\.js|build\.js)$/,
  // The dependencies' sources that the build compiles, their licences and
  // Debian versions (which files exactly: the build from source below).
  /^deps\/[\w-]+\/[\w/.+-]+\.(c|h|cpp|inl)$/,
  /^deps\/[\w-]+\/(LICENSE|COPYING|\.debian-version)$/,
  /^THIRD-PARTY-NOTICES$/,
  /^prebuilds\/(linux-x64|win32-ia32)\/addon\.node$/,
  // What went into them: the manifest and the SBOM.
  /^prebuilds\/(BUILD-INFO\.json|sbom\.cdx\.json)$/,
  // The licences of what is linked into the binaries.
  /^prebuilds\/(linux-x64|win32-ia32)\/LICENSE\.[\w-]+$/,
  // The promise forms and the producer tools, plain JavaScript entries.
  /^lib\/promises\/[\w.-]+\.js$/,
  /^tools\/[\w.-]+\.(js|mjs|d\.ts|d\.mts)$/,
];
// What it must hold whatever else changes.
const REQUIRED = [
  'package.json',
  'README.md',
  'CHANGELOG.md',
  'docs/api.md',
  'lib/index.js',
  'lib/index.mjs',
  'lib/index.d.ts',
  'lib/index.d.mts',
  'CMakeLists.txt',
  'CMakePresets.json',
  'cmake/Dependencies.cmake',
  'cmake/deps/versions.txt',
  'scripts/install.js',
  'scripts/build.js',
  'settings/default.json',
  'prebuilds/linux-x64/addon.node',
  'prebuilds/win32-ia32/addon.node',
  'prebuilds/BUILD-INFO.json',
  'prebuilds/sbom.cdx.json',
  'THIRD-PARTY-NOTICES',
  'prebuilds/linux-x64/LICENSE.chromium-zlib',
  'prebuilds/win32-ia32/LICENSE.chromium-zlib',
  'prebuilds/linux-x64/LICENSE.mbedtls',
  'prebuilds/win32-ia32/LICENSE.mbedtls',
  'prebuilds/linux-x64/LICENSE.libsodium',
  'prebuilds/win32-ia32/LICENSE.libsodium',
];
// What it must never hold.
const FORBIDDEN = [
  /^build\//,
  /(^|\/)settings\.used\.json$/,
  /^settings\/(?!(default\.json|rules\.js|generate\.js)$)/,
  /^test\//,
  /^bench\//,
  /node\.exe$/i,
  /wineprefix/i,
  /\.tgz$/,
  // The checkout's setup installs Debian packages and fetches sources: an
  // application's install never does.
  /^scripts\/setup-system\.sh$/,
  /^deps\/[^/]+\/debian\//,
];

// `npm run prebuild` in the clone `dir` with `settingsFile`, as the
// application team runs it: prebuilds/linux-x64 and prebuilds/win32-ia32.
function buildPrebuilds(dir, settingsFile) {
  const output = run('npm', ['run', 'prebuild'], {
    cwd: dir,
    env: cleanEnv({
      ADDON_SETTINGS_FILE: settingsFile,
      CMAKE_BUILD_PARALLEL_LEVEL: staging.BUILD_JOBS,
    }),
    timeout: TIMEOUT,
  });
  assert.ok(
    output.includes(`settings file ${settingsFile}`),
    `the prebuild named no settings file:\n${output}`,
  );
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

// Commands that change the system or fetch something: on the install's PATH
// each one only notes that it ran, in the application's `changed-system.log`.
const SYSTEM_COMMANDS = [
  'apt-get',
  'apt',
  'apt-cache',
  'sudo',
  'dpkg',
  'dpkg-source',
  'curl',
  'wget',
  'git',
];

// The compilers of a build that notes what it read: each compile runs the real
// compiler, then keeps a copy of the dependency file it wrote (-MF), headed by
// the folder it ran in, in `log`.
function compilerShims(shims, log) {
  fs.mkdirSync(log, { recursive: true });
  const env = {};
  for (const [variable, name] of [['CC', 'gcc'], ['CXX', 'g++']]) {
    const real = run('sh', ['-c', `command -v ${name}`]).trim();
    const shim = path.join(shims, `logged-${name}`);
    fs.writeFileSync(shim, `#!/bin/sh
'${real}' "$@" || exit $?
previous=
for argument in "$@"; do
  if [ "$previous" = -MF ] && [ -f "$argument" ]; then
    copy=$(mktemp '${log}/XXXXXXXX')
    { pwd; cat "$argument"; } >"$copy"
  fi
  previous=$argument
done
`, { mode: 0o755 });
    env[variable] = shim;
  }
  return env;
}

// `npm install <tarball>` in the application, as its developer types it, with
// `env` added and `extra` npm options; --prefer-offline only lets npm take the
// two dependencies from its cache. Fails when the install ran a command of
// SYSTEM_COMMANDS. With `compilerLog`, the build's compilers note what they read
// there (compilerShims). Returns npm's output.
function installTarball(app, tarball, { env: added = {}, extra = [], compilerLog } = {}) {
  const shims = path.join(app, '.shims');
  const log = path.join(app, 'changed-system.log');
  fs.mkdirSync(shims);
  for (const command of SYSTEM_COMMANDS) {
    fs.writeFileSync(
      path.join(shims, command),
      `#!/bin/sh\necho "${command} $*" >>'${log}'\nexit 1\n`,
      { mode: 0o755 },
    );
  }
  const compilers = compilerLog ? compilerShims(shims, compilerLog) : {};
  const env = cleanEnv({ CMAKE_BUILD_PARALLEL_LEVEL: staging.BUILD_JOBS, ...compilers, ...added });
  env.PATH = `${shims}${path.delimiter}${env.PATH}`;
  const output = run(
    'npm',
    [
      'install',
      '--prefer-offline',
      '--no-audit',
      '--no-fund',
      '--foreground-scripts',
      ...extra,
      tarball,
    ],
    {
      cwd: app,
      env,
      timeout: TIMEOUT,
    },
  );
  assert.ok(
    !fs.existsSync(log),
    `the install ran:\n${fs.existsSync(log) && fs.readFileSync(log, 'utf8')}`,
  );
  return output;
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
  const entries = (secret, text) => [
    { name: 'docs/' },
    { name: 'docs/a.txt', data: text, password: secret },
  ];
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
      g: {
        label: settings.CredentialPrefix,
        urlsign: signature,
        userid: 'user-1',
        marker: settings.TimestampMarker,
      },
      d: 'decoded by the application',
    },
    extracted: {
      u: { answer: true, text: 'written by u' },
      e: { answer: true, text: 'written by e' },
      extractWithKey: {
        answer: { written: ['docs/', 'docs/a.txt'], skipped: [] },
        text: 'written by e',
      },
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
  const before = packedTexts(state.clone, staging.packList(state.clone))
    .map(([, text]) => text)
    .join('\n');
  state.settings = staging.productionLikeSettings(before);
  // Outside the clone, as an application keeps its credentials.
  state.settingsFile = path.join(state.base, 'production.json');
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
  const sources = run('git', ['ls-files', 'src', 'cmake'], { cwd: root })
    .split('\n')
    .filter(Boolean);
  for (const file of sources) assert.ok(state.list.includes(file), `${file} is not packed`);
  for (const file of state.list) {
    assert.ok(!FORBIDDEN.some((pattern) => pattern.test(file)), `${file} must not be packed`);
    assert.ok(ALLOWED.some((pattern) => pattern.test(file)), `${file} is packed but not expected`);
  }
  // The pool's worker ships without the operations that only its tests use.
  for (const [file, text] of packedTexts(
    state.clone,
    state.list.filter((f) => f.startsWith('lib/promises/')),
  )) {
    assert.doesNotMatch(text, /__exit|__throw/, `${file} holds a test hook`);
  }
});

test('no value of the build settings is in a packed name or text file', () => {
  const forms = staging.leakForms(state.settings);
  const texts = packedTexts(state.clone, state.list);
  assert.ok(texts.length > 50, 'the packed text files were read');
  for (const [what, value] of forms) {
    for (const file of state.list)
      assert.ok(!file.includes(value), `${what} is in the packed name ${file}`);
    for (const [file, text] of texts)
      assert.ok(!text.includes(value), `${what} is in the packed file ${file}`);
  }
});

// The prebuild's and the source install's output: the settings named by path
// and fingerprint, no value shown.
function assertNamesSettings(output) {
  const named = `settings file ${state.settingsFile} (fingerprint ` +
    `${fingerprintOf(state.settings)})`;
  assert.ok(output.includes(named), `no "${named}" in:\n${output}`);
  for (const [what, form] of staging.secretForms(state.settings)) {
    assert.ok(!Buffer.from(output, 'latin1').includes(form), `the output shows ${what}`);
  }
}

test('the prebuild leaves no secret in the checkout, in any form', () => {
  assertNamesSettings(state.prebuildOutput);
  for (const folder of ['build/prebuild', 'build/work']) {
    assert.ok(!fs.existsSync(path.join(state.clone, folder)), `${folder} is left behind`);
  }
  // The Debian sources were copied in from this checkout before the build.
  const skip = (file) => file === 'node_modules' || file === path.join('build', 'deps', 'src');
  assert.deepEqual(
    staging.filesHolding(state.clone, staging.secretForms(state.settings), skip),
    [],
  );
});

test('both prebuilds carry the fingerprint of their settings', () => {
  const line = tools.settingsFingerprint(state.settingsFile);
  assert.equal(line, `addon-settings-fingerprint:${fingerprintOf(state.settings)}`);
  for (const key of ['linux-x64', 'win32-ia32']) {
    assert.equal(
      tools.settingsFingerprint(path.join(state.clone, 'prebuilds', key, 'addon.node')),
      line,
      key,
    );
  }
});

test('the packed tarball holds no secret in any form', () => {
  // A tar archive holds each file's bytes as they are, once it is unzipped.
  const tar = zlib.gunzipSync(fs.readFileSync(state.tarball));
  assert.ok(
    tar.includes(Buffer.from('addon-settings-fingerprint:')),
    'the unpacked bytes were searched',
  );
  for (const [what, form] of staging.secretForms(state.settings))
    assert.ok(!tar.includes(form), `${what} is in the tarball`);
});

test('an application installs the tarball with its prebuilds: nothing is compiled', async (t) => {
  const app = makeApp(state.base, 'app-prebuilt');
  installTarball(app, state.tarball);
  const installed = path.join(app, 'node_modules', 'addon');
  assert.ok(fs.existsSync(path.join(installed, 'prebuilds', 'linux-x64', 'addon.node')));
  assert.ok(!fs.existsSync(path.join(installed, 'build')), 'the install built something');
  assert.deepEqual(
    staging.filesHolding(path.join(app, 'node_modules'), staging.secretForms(state.settings)),
    [],
  );
  const expected = writeCheckFixtures(app, state.settings);

  await t.test(
    "the server's zip library is not installed, and the package maker asks for it",
    () => {
      assert.ok(
        !fs.existsSync(path.join(app, 'node_modules', '@zip.js')),
        '@zip.js/zip.js was installed',
      );
      const script =
        "require('addon/tools').makePackage([], 'p.zip', null).catch((e) => console.log(e.code, " +
          "e.message))";
      const printed = run(process.execPath, ['-e', script], { cwd: app });
      assert.equal(
        printed,
        'ERR_ADDON_TOOLS_PEER_MISSING makePackage needs @zip.js/zip.js, an optional peer ' +
          'dependency ' +
          'of addon: run `npm install @zip.js/zip.js` where the packages are made\n',
      );
    },
  );

  await t.test('Linux node requires and imports it', () => {
    const seen = report(run(process.execPath, ['check.js'], { cwd: app }));
    assert.deepEqual(seen, {
      platform: `linux-${process.arch}`,
      binary: ['prebuilds/linux-x64/addon.node'],
      ...expected,
    });
  });

  for (const host of ['node', 'electron']) {
    await t.test(`the Windows ${host}.exe under Wine requires and imports it`, () => {
      assert.ok(fs.existsSync(path.join(win32Deps, 'node', 'node.exe')),
        'no Windows node.exe: run `npm run test:win32` once first');
      const stdout = run('bash', [nodeSh, '--host', host, 'check.js'], {
        cwd: app, env: cleanEnv({ TZ: 'UTC', LANG: 'C.UTF-8', LC_ALL: '' }), timeout: TIMEOUT,
      });
      assert.deepEqual(report(stdout), {
        platform: 'win32-ia32',
        binary: ['prebuilds/win32-ia32/addon.node'],
        ...expected,
      });
    });
  }
});

test('an application installs the tarball with its scripts skipped: the prebuilt binary ' +
  'serves', () => {
  // npm's --ignore-scripts, as an allowScripts policy or pnpm's
  // onlyBuiltDependencies leave it: the install step never runs.
  const app = makeApp(state.base, 'app-no-scripts');
  installTarball(app, state.tarball, { extra: ['--ignore-scripts'] });
  assert.ok(
    !fs.existsSync(path.join(app, 'node_modules', 'addon', 'build')),
    'the install built something',
  );
  const expected = writeCheckFixtures(app, state.settings);
  const seen = report(run(process.execPath, ['check.js'], { cwd: app }));
  assert.deepEqual(seen, {
    platform: `linux-${process.arch}`,
    binary: ['prebuilds/linux-x64/addon.node'],
    ...expected,
  });
});

// The files under `folder` that a build read, from the dependency files that
// its compilers noted in `log` (compilerShims), relative to `folder`.
function filesTheBuildRead(log, folder) {
  const read = new Set();
  const depfiles = fs.readdirSync(log);
  assert.ok(depfiles.length > 10, `no dependency files in ${log}`);
  for (const depfile of depfiles) {
    const [cwd, ...rest] = fs.readFileSync(path.join(log, depfile), 'utf8').split('\n');
    const text = rest.join('\n').replace(/\\\r?\n/g, ' ');
    for (const file of text.slice(text.search(/:\s/) + 1).trim().split(/\s+/)) {
      const rel = path.relative(folder, path.resolve(cwd, file));
      if (!rel.startsWith('..') && !path.isAbsolute(rel)) read.add(rel.split(path.sep).join('/'));
    }
  }
  return read;
}

test('an application installs a tarball without prebuilds: it builds from source with its ' +
  'settings file, and keeps only the module', () => {
  const dir = path.join(state.base, 'clone-source');
  staging.copyCheckout(dir);
  const tarball = staging.pack(dir, path.join(state.base, 'tarballs'));
  const app = makeApp(state.base, 'app-source');
  const compilerLog = path.join(state.base, 'app-source-compiled');
  const output = installTarball(app, tarball, {
    env: { ADDON_SETTINGS_FILE: state.settingsFile },
    compilerLog,
  });
  assertNamesSettings(output);
  const installed = path.join(app, 'node_modules', 'addon');
  assert.ok(!fs.existsSync(path.join(installed, 'prebuilds')));
  // The build folder went once the module was copied out of it.
  const built = fs.readdirSync(path.join(installed, 'build'), { recursive: true });
  assert.deepEqual(built.sort(), ['Release', path.join('Release', 'addon.node')]);
  assert.deepEqual(
    staging.filesHolding(path.join(app, 'node_modules'), staging.secretForms(state.settings)),
    [],
  );
  const expected = writeCheckFixtures(app, state.settings);
  const seen = report(run(process.execPath, ['check.js'], { cwd: app }));
  assert.deepEqual(seen, {
    platform: `linux-${process.arch}`,
    binary: ['build/Release/addon.node'],
    ...expected,
  });

  // The tarball's deps/ holds exactly what this build read, plus each
  // dependency's licence files and Debian version.
  const packedDeps = staging.packList(dir).filter((file) => file.startsWith('deps/'));
  const read = [...filesTheBuildRead(compilerLog, path.join(installed, 'deps'))].map(
    (f) => `deps/${f}`,
  );
  const extras = packedDeps.filter((file) => !read.includes(file));
  const folders = [...new Set(packedDeps.map((file) => file.split('/')[1]))].sort();
  const policy = new Map(
    readPolicy(path.join(root, 'cmake', 'deps', 'versions.txt')).map((e) => [e.folder, e]),
  );
  const bookkeeping = folders.flatMap((folder) =>
    [...policy.get(folder).licences, '.debian-version'].map((file) => `deps/${folder}/${file}`),
  );
  assert.deepEqual(
    extras.filter((file) => !bookkeeping.includes(file)),
    [],
    'packed but not compiled',
  );
  assert.deepEqual(
    read.filter((file) => !packedDeps.includes(file)),
    [],
    'compiled but not packed',
  );
  for (const file of bookkeeping) assert.ok(packedDeps.includes(file), `${file} is not packed`);
  assert.ok(
    ['zlib', 'jsoncpp', 'libdeflate'].every((folder) => folders.includes(folder)),
    folders.join(', '),
  );
  // The notices name each of them at the version built.
  const notices = fs.readFileSync(path.join(installed, 'THIRD-PARTY-NOTICES'), 'utf8');
  for (const folder of folders) {
    const { upstream } = policy.get(folder);
    assert.match(
      notices,
      new RegExp(`^${folder} ${upstream.replace(/\./g, '\\.')} \\(Debian source package `, 'm'),
    );
  }
});
