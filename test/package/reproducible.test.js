'use strict';

// Builds that anyone can check: two clones of one commit in two folders (one
// of another length, under a folder only its owner may enter, built with
// another umask and TMPDIR) build the prebuilds of both targets with one
// settings file, and every byte of the binaries, the manifest and the SBOM
// agrees; the manifest tells the truth about the binaries; other settings give
// another binary and fingerprint; verify-build tells a changed binary from the
// rebuild of the checkout. Each clone builds the module's targets only, from
// the dependency sources this checkout fetched, and the two build at once.

const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const staging = require('./support/staging');
const { fingerprintOf, fingerprintInBinary } = require('../../settings/rules');
const { readPolicy } = require('../../scripts/pack-sources');
const { peChecksum, checksumOffset } = require('../../scripts/win32/pe-checksum');
const { fileSha256 } = require('../../scripts/build-info');

const { root, run, cleanEnv } = staging;
const TIMEOUT = 10 * 60 * 1000;
const TARGETS = ['linux-x64', 'win32-ia32'];
const OUTPUTS = [...TARGETS.map((key) => `${key}/addon.node`), 'BUILD-INFO.json', 'sbom.cdx.json'];

// A commit of the clone's files, the same in every clone: fixed names and times.
const COMMIT_ENV = {
  GIT_AUTHOR_NAME: 'Release',
  GIT_AUTHOR_EMAIL: 'release@example.test',
  GIT_AUTHOR_DATE: '2026-12-30T12:00:00Z',
  GIT_COMMITTER_NAME: 'Release',
  GIT_COMMITTER_EMAIL: 'release@example.test',
  GIT_COMMITTER_DATE: '2026-12-30T12:00:00Z',
};

function makeClone(dir) {
  staging.copyCheckout(dir);
  const git = (...args) => run('git', args, { cwd: dir, env: cleanEnv(COMMIT_ENV) });
  git('init', '-q');
  fs.appendFileSync(path.join(dir, '.git', 'info', 'exclude'), '/node_modules\n');
  git('add', '-A');
  git('commit', '-q', '-m', 'release');
  return git('rev-parse', 'HEAD').trim();
}

// `npm run prebuild` (or another npm script) in `dir` with a umask, TMPDIR and
// other variables of its own, while other builds run: resolves to { status,
// output }.
function npmRun(dir, args, { settingsFile, umask = '022', tmpdir = os.tmpdir(), env: added = {} }) {
  const env = cleanEnv({
    ADDON_SETTINGS_FILE: settingsFile,
    CMAKE_BUILD_PARALLEL_LEVEL: staging.BUILD_JOBS,
    TMPDIR: tmpdir,
    ...added,
  });
  return new Promise((resolve, reject) => {
    const child = spawn(
      'sh',
      ['-c', `umask ${umask} && exec npm run --silent "$@"`, 'sh', ...args],
      {
        cwd: dir,
        env,
        stdio: ['ignore', 'pipe', 'pipe'],
      },
    );
    let output = '';
    child.stdout.on('data', (chunk) => { output += chunk; });
    child.stderr.on('data', (chunk) => { output += chunk; });
    const timer = setTimeout(() => child.kill('SIGKILL'), TIMEOUT);
    child.on('error', reject);
    child.on('close', (status) => {
      clearTimeout(timer);
      resolve({ status, output });
    });
  });
}

async function prebuild(dir, options, ...keys) {
  const result = await npmRun(dir, ['prebuild', ...(keys.length ? ['--', ...keys] : [])], options);
  assert.equal(result.status, 0, `the prebuild in ${dir} failed:\n${result.output}`);
  return result.output;
}

function verifyBuild(dir, folder, settingsFile) {
  const result = spawnSync(
    'npm',
    ['run', '--silent', 'verify-build', ...(folder ? ['--', folder] : [])],
    {
      cwd: dir,
      env: cleanEnv({
        ADDON_SETTINGS_FILE: settingsFile,
        CMAKE_BUILD_PARALLEL_LEVEL: staging.BUILD_JOBS,
      }),
      encoding: 'utf8',
      timeout: TIMEOUT,
    },
  );
  assert.ok(!result.error, String(result.error));
  return {
    status: result.status,
    lines: result.stdout.split('\n').filter(Boolean),
    stderr: result.stderr,
  };
}

const state = {};

test.before(async () => {
  state.base = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-reproducible-'));
  state.a = path.join(state.base, 'a');
  // The second clone: a longer path, under a folder that only its owner enters.
  const closed = path.join(state.base, 'a-folder-with-a-longer-name');
  fs.mkdirSync(closed, { mode: 0o700 });
  state.b = path.join(closed, 'second-clone');
  state.commit = makeClone(state.a);
  assert.equal(makeClone(state.b), state.commit, 'the two clones hold one commit');
  state.settings = staging.productionLikeSettings('');
  state.settingsFile = path.join(state.base, 'production.json');
  fs.writeFileSync(state.settingsFile, `${JSON.stringify(state.settings, null, 2)}\n`);
  const tmpB = path.join(closed, 'tmp');
  fs.mkdirSync(tmpB);
  await Promise.all([
    prebuild(state.a, { settingsFile: state.settingsFile }),
    prebuild(state.b, {
      settingsFile: state.settingsFile,
      umask: '077',
      tmpdir: tmpB,
      env: { TZ: 'Pacific/Kiritimati', LC_ALL: 'C' },
    }),
  ]);
});

test.after(() => {
  if (state.base) fs.rmSync(state.base, { recursive: true, force: true });
});

test('two clones build byte-identical binaries, manifest and SBOM for both targets', () => {
  for (const file of OUTPUTS) {
    const [a, b] = [state.a, state.b].map((dir) =>
      fs.readFileSync(path.join(dir, 'prebuilds', file)),
    );
    assert.ok(a.equals(b), `${file} differs between the two clones`);
  }
  const linux = fs.readFileSync(path.join(state.a, 'prebuilds', 'linux-x64', 'addon.node'));
  const windows = fs.readFileSync(path.join(state.a, 'prebuilds', 'win32-ia32', 'addon.node'));
  // What makes them so: the ELF build ID is there (a hash of the content);
  // the PE file carries no link time, and a checksum over its bytes.
  const readelf = run('readelf', [
    '-n',
    path.join(state.a, 'prebuilds', 'linux-x64', 'addon.node'),
  ]);
  assert.match(readelf, /Build ID: [0-9a-f]{40}/);
  const pe = windows.readUInt32LE(0x3c);
  assert.equal(windows.readUInt32LE(pe + 8), 0, 'the PE file has a link time');
  assert.equal(windows.readUInt32LE(checksumOffset(windows)), peChecksum(windows));
  for (const bytes of [linux, windows]) {
    // The module record names its source file relative to the checkout.
    assert.ok(
      bytes.includes(Buffer.from('\0src/addon/module_registration.cc\0')),
      "the module record's file name",
    );
    // No path of either clone, nor of the temporary folder.
    for (const dir of [state.a, state.b, state.base])
      assert.ok(!bytes.includes(Buffer.from(dir)), `${dir} is in a binary`);
    assert.equal(fingerprintInBinary(bytes), fingerprintOf(state.settings));
  }
});

test('the PE checksum is the one a Windows linker computes', (t) => {
  // The Windows node.exe was linked by Microsoft's linker, which fills the field.
  const nodeExe = path.join(root, 'build', 'win32-deps', 'node', 'node.exe');
  if (!fs.existsSync(nodeExe))
    return t.skip('no Windows node.exe: run `npm run test:win32` once first');
  const bytes = fs.readFileSync(nodeExe);
  assert.notEqual(bytes.readUInt32LE(checksumOffset(bytes)), 0);
  assert.equal(peChecksum(bytes), bytes.readUInt32LE(checksumOffset(bytes)));
});

test('the manifest and the SBOM tell what went into the binaries, and no settings value', () => {
  const folder = path.join(state.a, 'prebuilds');
  const info = JSON.parse(fs.readFileSync(path.join(folder, 'BUILD-INFO.json'), 'utf8'));
  assert.equal(info.commit, state.commit);
  assert.equal(info.modified, false);
  assert.equal(info.sourceDateEpoch, String(Date.parse(COMMIT_ENV.GIT_COMMITTER_DATE) / 1000));
  assert.equal(info.settingsFingerprint, fingerprintOf(state.settings));
  assert.deepEqual(Object.keys(info.targets), TARGETS);
  for (const key of TARGETS) {
    const target = info.targets[key];
    assert.equal(target.sha256, fileSha256(path.join(folder, key, 'addon.node')), key);
    assert.match(
      target.compilers.cxx.says,
      key === 'linux-x64' ? /^c\+\+ .*\d/ : /^i686-w64-mingw32-g\+\+/,
    );
    assert.match(target.flags.compile, /-ffile-prefix-map=<checkout>\/= /);
    assert.match(
      target.flags.link,
      key === 'linux-x64' ? /-Wl,--build-id=sha1/ : /-Wl,--no-insert-timestamp/,
    );
  }
  // Every dependency of the module at its pinned version, with its files' hashes.
  const pinned = readPolicy(path.join(root, 'cmake', 'deps', 'versions.txt')).filter(
    (entry) => entry.for === 'module',
  );
  const debian = info.dependencies.filter((dep) => dep.source.type === 'debian');
  assert.deepEqual(
    debian.map((dep) => [dep.name, dep.version, dep.source.version, dep.source.files, dep.licence]),
    pinned.map((entry) => [entry.folder, entry.upstream, entry.debian, entry.files, entry.spdx]),
  );
  assert.ok(pinned.every((entry) => entry.files.length > 0), 'a dependency without hashes');
  assert.deepEqual(
    info.dependencies.filter((dep) => dep.source.type === 'npm').map((dep) => dep.name),
    ['node-addon-api', 'node-api-headers'],
  );

  const sbom = JSON.parse(fs.readFileSync(path.join(folder, 'sbom.cdx.json'), 'utf8'));
  assert.equal(sbom.bomFormat, 'CycloneDX');
  assert.equal(sbom.specVersion, '1.5');
  assert.match(
    sbom.serialNumber,
    /^urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
  );
  const libraries = sbom.components.filter((c) => c.type === 'library');
  assert.deepEqual(libraries.map((c) => [c.name, c.version, c.licenses[0].expression]),
    info.dependencies.map((dep) => [dep.name, dep.version, dep.licence]));
  const zlib = libraries.find((c) => c.name === 'zlib');
  assert.deepEqual(zlib.externalReferences.map((r) => [r.url, r.hashes[0].content]),
    pinned.find((e) => e.folder === 'zlib').files.map((f) => [f.name, f.sha256]));
  assert.deepEqual(
    sbom.components.filter((c) => c.type === 'file').map((c) => [c.name, c.hashes[0].content]),
    TARGETS.map((key) => [`${key}/addon.node`, info.targets[key].sha256]),
  );

  // No value of the settings, in any form, and no path of the machine.
  for (const file of ['BUILD-INFO.json', 'sbom.cdx.json']) {
    const text = fs.readFileSync(path.join(folder, file), 'utf8');
    for (const [what, value] of staging.leakForms(state.settings))
      assert.ok(!text.includes(value), `${what} is in ${file}`);
    for (const dir of [state.a, state.base, os.homedir(), root])
      assert.ok(!text.includes(dir), `${dir} is in ${file}`);
  }
  // Both ship in the tarball (the list alone: packing's own step is tested
  // with the tarball itself).
  const [listing] = JSON.parse(
    run('npm', ['pack', '--dry-run', '--json', '--ignore-scripts'], { cwd: state.a }),
  );
  const packed = listing.files.map((entry) => entry.path);
  for (const file of ['prebuilds/BUILD-INFO.json', 'prebuilds/sbom.cdx.json'])
    assert.ok(packed.includes(file), `${file} is not packed`);
});

test('verify-build finds a rebuild of the checkout the same, and a changed binary ' +
  'different', async (t) => {
  await t.test('the prebuilds as built: one line per binary, exit 0', () => {
    const result = verifyBuild(state.a, 'prebuilds', state.settingsFile);
    const info = JSON.parse(
      fs.readFileSync(path.join(state.a, 'prebuilds', 'BUILD-INFO.json'), 'utf8'),
    );
    assert.deepEqual(result, {
      status: 0,
      lines: TARGETS.map((key) => `${key}/addon.node: same (sha256 ${info.targets[key].sha256})`),
      stderr: '',
    });
  });
  await t.test('a binary with one byte changed: exit 1, that binary differs', () => {
    // The other clone's prebuilds, the Linux binary changed and the manifest
    // left as it was, as an injected change would leave them.
    const folder = path.join(state.base, 'received');
    fs.cpSync(path.join(state.b, 'prebuilds'), folder, { recursive: true });
    const file = path.join(folder, 'linux-x64', 'addon.node');
    const bytes = fs.readFileSync(file);
    const at = bytes.indexOf(Buffer.from('addon-settings-fingerprint:')) - 1;
    bytes[at] ^= 0x20;
    fs.writeFileSync(file, bytes);
    const result = verifyBuild(state.a, folder, state.settingsFile);
    const listed = JSON.parse(
      fs.readFileSync(path.join(folder, 'BUILD-INFO.json'), 'utf8'),
    ).targets;
    const short = (hash) => hash.slice(0, 16);
    assert.deepEqual(result, {
      status: 1,
      lines: [
        `linux-x64/addon.node: differs (folder ${short(fileSha256(file))}, manifest ` +
          `${short(listed['linux-x64'].sha256)}, ` +
          `rebuild ${short(listed['linux-x64'].sha256)})`,
        `win32-ia32/addon.node: same (sha256 ${listed['win32-ia32'].sha256})`,
      ],
      stderr: '',
    });
  });
  await t.test('no folder, or one without a manifest: exit 2, nothing built', () => {
    const none = verifyBuild(state.a, null, state.settingsFile);
    assert.deepEqual(none, {
      status: 2,
      lines: [],
      stderr:
        'usage: npm run verify-build -- PREBUILDS_FOLDER (with ADDON_SETTINGS_FILE naming the ' +
          'settings file)\n',
    });
    const empty = path.join(state.base, 'empty');
    fs.mkdirSync(empty);
    const result = verifyBuild(state.a, empty, state.settingsFile);
    assert.deepEqual(result, {
      status: 2,
      lines: [],
      stderr: `addon: ${empty} holds no BUILD-INFO.json: name a prebuilds folder that \`npm run ` +
        `prebuild\` wrote\n`,
    });
  });
});

test('other settings give another binary and fingerprint', async () => {
  // One value changed: the other clone rebuilds its Linux binary with it.
  const other = {
    ...state.settings,
    TimestampOffset: (state.settings.TimestampOffset + 1) % 4294967296,
  };
  const otherFile = path.join(state.base, 'other.json');
  fs.writeFileSync(otherFile, `${JSON.stringify(other, null, 2)}\n`);
  const before = fs.readFileSync(path.join(state.a, 'prebuilds', 'linux-x64', 'addon.node'));
  const output = await prebuild(state.b, { settingsFile: otherFile }, 'linux-x64');
  const after = fs.readFileSync(path.join(state.b, 'prebuilds', 'linux-x64', 'addon.node'));
  assert.ok(!after.equals(before), 'the binary did not change');
  assert.notEqual(fingerprintOf(other), fingerprintOf(state.settings));
  assert.equal(fingerprintInBinary(after), fingerprintOf(other));
  const info = JSON.parse(
    fs.readFileSync(path.join(state.b, 'prebuilds', 'BUILD-INFO.json'), 'utf8'),
  );
  assert.equal(info.settingsFingerprint, fingerprintOf(other));
  assert.equal(
    info.targets['linux-x64'].sha256,
    fileSha256(path.join(state.b, 'prebuilds', 'linux-x64', 'addon.node')),
  );
  // The Windows binary left from the first settings is not in this manifest.
  assert.deepEqual(Object.keys(info.targets), ['linux-x64']);
  assert.match(
    output,
    /prebuilds\/win32-ia32\/addon\.node is from another build: it is not in the manifest/,
  );
});
