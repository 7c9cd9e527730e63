// What a prebuild is made of, written beside the binaries so that anyone can
// check them (scripts/prebuild.js writes, scripts/verify-build.js reads):
//
//   prebuilds/BUILD-INFO.json  the commit, the settings' fingerprint, for each
//                              target its binary's SHA-256, compilers and
//                              flags, for each dependency its pinned version
//                              and its sources' SHA-256
//   prebuilds/sbom.cdx.json    the same dependencies as a CycloneDX SBOM
//
// Both hold no settings value (the fingerprint stands for the settings) and
// no path of the machine that built them: a build folder's paths are written
// as <checkout>, <build>, <deps> and the npm packages' names, the names the
// build gives them inside the binary (cmake/Reproducible.cmake). The same
// commit and settings give the same bytes of both files.
'use strict';

const { spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

const MANIFEST = 'BUILD-INFO.json';
const SBOM = 'sbom.cdx.json';
const FORMAT = 'addon-build-info/1';

function sha256(bytes) {
  return crypto.createHash('sha256').update(bytes).digest('hex');
}

function fileSha256(file) {
  return sha256(fs.readFileSync(file));
}

function git(root, args) {
  const result = spawnSync('git', args, { cwd: root, encoding: 'utf8' });
  return result.status === 0 ? result.stdout.trim() : null;
}

/**
 * The checked-out commit and whether tracked files differ from it; commit
 * null outside a git checkout.
 */
function checkoutState(root) {
  if (!fs.existsSync(path.join(root, '.git'))) return { commit: null, modified: null };
  const commit = git(root, ['rev-parse', 'HEAD']);
  const status = git(root, ['status', '--porcelain', '--untracked-files=no']);
  return { commit, modified: commit ? status !== '' : null };
}

/** One CMakeCache.txt entry's value, or null. */
function cacheValue(buildDir, name) {
  const cache = fs.readFileSync(path.join(buildDir, 'CMakeCache.txt'), 'utf8');
  const match = new RegExp(`^${name}:[A-Z]+=(.*)$`, 'm').exec(cache);
  return match ? match[1] : null;
}

/** The folders of a build and the names that stand for them, longest first. */
function pathNames(root, buildDir) {
  const names = [
    [cacheValue(buildDir, 'ADDON_DEPS_SOURCE_DIR'), '<deps>'],
    [buildDir, '<build>'],
    [cacheValue(buildDir, 'ADDON_NODE_API_HEADERS_DIR'), '<node-api-headers>'],
    [cacheValue(buildDir, 'ADDON_NODE_ADDON_API_DIR'), '<node-addon-api>'],
    [root, '<checkout>'],
  ].filter(([dir]) => dir);
  const forms = [];
  for (const [dir, name] of names) {
    for (const form of new Set([dir, fs.realpathSync(dir)]))
      forms.push([form.replace(/\/+$/, ''), name]);
  }
  return forms.sort((a, b) => b[0].length - a[0].length);
}

function namePaths(text, names) {
  let named = text;
  for (const [dir, name] of names) named = named.split(dir).join(name);
  return named;
}

/** The first line of `compiler --version`, e.g. "g++ (Debian 12.2.0-14) 12.2.0". */
function compilerVersion(compiler) {
  const result = spawnSync(compiler, ['--version'], { encoding: 'utf8' });
  return result.status === 0 ? result.stdout.split('\n')[0].trim() : null;
}

// The module target's compile flags (its flags.make, a response file it
// names read in) and link flags (the options of its link.txt's link
// command), paths named.
function moduleFlags(buildDir, names) {
  const dir = path.join(buildDir, 'CMakeFiles', 'addon.dir');
  const made = fs.readFileSync(path.join(dir, 'flags.make'), 'utf8');
  const field = (name) => ((new RegExp(`^${name} = (.*)$`, 'm').exec(made) || [])[1] || '').trim();
  const compile = ['CXX_FLAGS', 'CXX_DEFINES', 'CXX_INCLUDES']
    .map(field)
    .filter(Boolean)
    .join(' ')
    .replace(/@(\S+\.rsp)/g, (_, file) =>
      fs.readFileSync(path.join(buildDir, file), 'utf8').trim().replace(/"/g, ''),
    );
  const command =
    fs
      .readFileSync(path.join(dir, 'link.txt'), 'utf8')
      .split('\n')
      .find((line) => / -o /.test(line)) || '';
  const words = command.trim().split(/\s+/);
  const link = words
    .slice(1)
    .filter((word, i, all) => word.startsWith('-') && word !== '-o' && all[i - 1] !== '-o');
  return { compile: namePaths(compile, names), link: namePaths(link.join(' '), names) };
}

/**
 * What the manifest says of one target: its binary (as `file`, relative to
 * the prebuilds folder), the binary's SHA-256, the compilers and the module's
 * flags, read from its build folder before that is removed.
 */
function targetInfo({ root, buildDir, module, file }) {
  const names = pathNames(root, buildDir);
  return {
    file,
    sha256: fileSha256(module),
    compilers: { c: compilerInfo(buildDir, 'C'), cxx: compilerInfo(buildDir, 'CXX') },
    buildType: cacheValue(buildDir, 'CMAKE_BUILD_TYPE'),
    flags: moduleFlags(buildDir, names),
  };
}

// A compiler as CMake found it (CMakeFiles/<version>/CMake<LANG>Compiler.cmake):
// the command's name, CMake's identification and version, and the first line
// that the compiler itself prints for --version.
function compilerInfo(buildDir, lang) {
  const files = path.join(buildDir, 'CMakeFiles');
  const version = fs
    .readdirSync(files)
    .find((name) => fs.existsSync(path.join(files, name, `CMake${lang}Compiler.cmake`)));
  const text = fs.readFileSync(path.join(files, version, `CMake${lang}Compiler.cmake`), 'utf8');
  const value = (name) =>
    (new RegExp(`^set\\(CMAKE_${lang}_${name} "([^"]*)"\\)`, 'm').exec(text) || [])[1] || null;
  const command = value('COMPILER');
  return {
    command: path.basename(command),
    id: value('COMPILER_ID'),
    version: value('COMPILER_VERSION'),
    says: compilerVersion(command),
  };
}

/**
 * The dependencies compiled into the module: the Debian sources as the pin
 * file pins them (the build checked that it built those versions), and the
 * npm packages whose headers it compiled, at the versions and with the
 * integrity of package-lock.json.
 */
function dependencyInfo(root, policy) {
  const debian = policy
    .filter((entry) => entry.for === 'module')
    .map((entry) => ({
      name: entry.folder,
      version: entry.upstream,
      source: {
        type: 'debian',
        package: entry.package,
        version: entry.debian,
        ...(entry.part ? { part: entry.part } : {}),
        files: entry.files.map(({ name, sha256: hash }) => ({ name, sha256: hash })),
      },
      licence: entry.spdx,
    }));
  const lock = JSON.parse(fs.readFileSync(path.join(root, 'package-lock.json'), 'utf8'));
  const npm = ['node-addon-api', 'node-api-headers'].map((name) => {
    const locked = lock.packages[`node_modules/${name}`];
    const installed = JSON.parse(
      fs.readFileSync(
        path.join(
          path.dirname(require.resolve(`${name}/package.json`, { paths: [root] })),
          'package.json',
        ),
        'utf8',
      ),
    );
    return {
      name,
      version: installed.version,
      source: {
        type: 'npm',
        version: locked ? locked.version : null,
        integrity: locked ? locked.integrity : null,
      },
      licence: installed.license,
    };
  });
  return [...debian, ...npm];
}

/** The manifest as an object; `targets` maps each prebuild's name to targetInfo(). */
function manifest({ root, fingerprint, targets, policy }) {
  const { version } = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
  return {
    format: FORMAT,
    package: { name: 'addon', version },
    ...checkoutState(root),
    sourceDateEpoch: process.env.SOURCE_DATE_EPOCH || null,
    settingsFingerprint: fingerprint,
    targets,
    dependencies: dependencyInfo(root, policy),
  };
}

function json(value) {
  return `${JSON.stringify(value, null, 2)}\n`;
}

// A version 5-style UUID from the manifest's bytes: the same manifest, the
// same serial number.
function serialNumber(text) {
  const hex = crypto.createHash('sha1').update(text).digest('hex').slice(0, 32).split('');
  hex[12] = '5';
  hex[16] = ((parseInt(hex[16], 16) & 0x3) | 0x8).toString(16);
  const h = hex.join('');
  const groups = [h.slice(0, 8), h.slice(8, 12), h.slice(12, 16), h.slice(16, 20), h.slice(20)];
  return `urn:uuid:${groups.join('-')}`;
}

const SHA512_INTEGRITY = /^sha512-([A-Za-z0-9+/=]+)$/;

/** The manifest's content as a CycloneDX 1.5 SBOM. */
function sbom(info) {
  const ref = (dep) => `${dep.source.type}:${dep.name}`;
  const purl = (dep) =>
    dep.source.type === 'debian'
      ? `pkg:deb/debian/${dep.source.package}@${encodeURIComponent(dep.source.version)}?arch=source`
      : `pkg:npm/${dep.name}@${dep.version}`;
  const components = info.dependencies.map((dep) => {
    const component = {
      type: 'library',
      'bom-ref': ref(dep),
      name: dep.name,
      version: dep.version,
      licenses: [{ expression: dep.licence }],
      purl: purl(dep),
    };
    if (dep.source.type === 'debian') {
      component.description =
        `Debian source package ${dep.source.package} ${dep.source.version}` +
        (dep.source.part ? `, the folder ${dep.source.part} of its original tarball` : '');
      // Each Debian source file by name with its hash ("distribution":
      // CycloneDX 1.5 has no type for a source file of its own).
      component.externalReferences = dep.source.files.map((file) => ({
        type: 'distribution',
        url: file.name,
        hashes: [{ alg: 'SHA-256', content: file.sha256 }],
      }));
    } else {
      const integrity = SHA512_INTEGRITY.exec(dep.source.integrity || '');
      if (integrity)
        component.hashes = [
          { alg: 'SHA-512', content: Buffer.from(integrity[1], 'base64').toString('hex') },
        ];
    }
    return component;
  });
  const binaries = Object.entries(info.targets).map(([name, target]) => ({
    type: 'file',
    'bom-ref': `file:${target.file}`,
    name: target.file,
    description: `addon.node for ${name}`,
    hashes: [{ alg: 'SHA-256', content: target.sha256 }],
  }));
  const time = info.sourceDateEpoch
    ? new Date(Number(info.sourceDateEpoch) * 1000).toISOString()
    : undefined;
  return {
    $schema: 'http://cyclonedx.org/schema/bom-1.5.schema.json',
    bomFormat: 'CycloneDX',
    specVersion: '1.5',
    serialNumber: serialNumber(json(info)),
    version: 1,
    metadata: {
      ...(time ? { timestamp: time } : {}),
      component: {
        type: 'library',
        'bom-ref': 'addon',
        name: info.package.name,
        version: info.package.version,
        properties: [
          { name: 'addon:settings-fingerprint', value: info.settingsFingerprint },
          ...(info.commit ? [{ name: 'addon:commit', value: info.commit }] : []),
        ],
      },
    },
    components: [...binaries, ...components],
    dependencies: [
      { ref: 'addon', dependsOn: [...binaries.map((b) => b['bom-ref'])] },
      ...binaries.map((b) => ({
        ref: b['bom-ref'],
        dependsOn: components.map((c) => c['bom-ref']),
      })),
    ],
  };
}

/** Writes the manifest and the SBOM into `folder`; returns their paths. */
function writeBuildInfo(folder, info) {
  const files = [path.join(folder, MANIFEST), path.join(folder, SBOM)];
  fs.writeFileSync(files[0], json(info));
  fs.writeFileSync(files[1], json(sbom(info)));
  return files;
}

/** The manifest in `folder`, or a one-line error. */
function readManifest(folder) {
  const file = path.join(folder, MANIFEST);
  const info = JSON.parse(fs.readFileSync(file, 'utf8'));
  if (info.format !== FORMAT)
    throw new Error(`${file} is not a manifest of this package (format ${info.format})`);
  return info;
}

module.exports = {
  MANIFEST,
  SBOM,
  FORMAT,
  fileSha256,
  checkoutState,
  targetInfo,
  dependencyInfo,
  manifest,
  sbom,
  writeBuildInfo,
  readManifest,
};
