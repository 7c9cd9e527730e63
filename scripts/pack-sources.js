#!/usr/bin/env node
// Before `npm pack` (the package's prepack step): puts into the package what
// a build from source inside an application needs of the dependencies, so
// that such a build fetches nothing.
//
//   deps/<folder>/...        the files of cmake/deps/versions.txt's sources
//                            that the application's build compiles (its
//                            sources and every header they include, as the
//                            compiler reports them, and the files the CMake
//                            files name), each dependency's licence files and
//                            its .debian-version
//   THIRD-PARTY-NOTICES      the licences of everything built into the
//                            module: these dependencies, node-addon-api, and
//                            for the Windows binary the mingw-w64 runtime
//
// Which files the build compiles is read off a real build: the application's
// configuration of the Linux target (no tests, no benchmarks) is configured
// in build/pack-sources, its dependencies' libraries are built there, and the
// compiler's dependency files of their objects list what was read. Both are
// made afresh on every pack; they are not tracked (.gitignore).
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { BuildError, root, relative, setup, reportFailure } = require('./build');

const fetched = path.join(root, 'build', 'deps', 'src');
const binaryDir = path.join(root, 'build', 'pack-sources');
const packed = path.join(root, 'deps');
const notices = path.join(root, 'THIRD-PARTY-NOTICES');
const policyFile = path.join(root, 'cmake', 'deps', 'versions.txt');
// Debian's record of the mingw-w64 runtime's licences (CRT, winpthreads),
// linked statically into the Windows binary.
const mingwCopyright = '/usr/share/doc/mingw-w64-common/copyright';

/**
 * cmake/deps/versions.txt as { folder, upstream, package, debian, for,
 * licences, spdx, part, files }: files are the pinned files of the Debian
 * version, { name, sha256 }.
 */
function readPolicy(file = policyFile) {
  const entries = [];
  const lines = fs
    .readFileSync(file, 'utf8')
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line && !line.startsWith('#'));
  for (const line of lines) {
    const fields = line.split(/\s+/);
    if (fields[0] === 'sha256') {
      const [, folder, name, sha256] = fields;
      const entry = entries.find((e) => e.folder === folder);
      if (!entry || !/^[0-9a-f]{64}$/.test(sha256 || '')) {
        throw new BuildError(
          `${relative(file)}: the sha256 line of ${folder} ${name} ` +
            `does not follow a line of ${folder} or has no SHA-256`,
        );
      }
      entry.files.push({ name, sha256 });
      continue;
    }
    const [folder, upstream, pkg, debian, use, licences, spdx, part] = fields;
    if (!spdx) throw new BuildError(`${relative(file)}: the line of ${folder} has too few fields`);
    entries.push({
      folder,
      upstream,
      package: pkg,
      debian,
      for: use,
      licences: licences.split(','),
      spdx,
      part,
      files: [],
    });
  }
  return entries;
}

function run(command, args) {
  const env = { ...process.env };
  if (!env.CMAKE_BUILD_PARALLEL_LEVEL)
    env.CMAKE_BUILD_PARALLEL_LEVEL = String(os.availableParallelism());
  // stdout carries npm's --json answer: everything else goes to stderr.
  const result = spawnSync(command, args, { cwd: root, env, stdio: ['ignore', 2, 2] });
  if (result.error) throw new BuildError(`${command}: ${result.error.message}`);
  if (result.status !== 0) throw new BuildError(`${command} ${args.join(' ')} failed (see above)`);
}

// The paths a make-style dependency file (gcc -MD) names, after the target.
function depfilePaths(text, dir) {
  const body = text.replace(/\\\r?\n/g, ' ');
  const colon = body.search(/:(\s|$)/);
  const list = body.slice(colon + 1).trim();
  const paths = list.match(/(?:\\ |[^\s])+/g) || [];
  return paths.map((p) => path.resolve(dir, p.replace(/\\ /g, ' ')));
}

function filesUnder(dir, suffix) {
  if (!fs.existsSync(dir)) return [];
  return fs
    .readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile() && entry.name.endsWith(suffix))
    .map((entry) => path.join(entry.parentPath ?? entry.path, entry.name));
}

/** The files under build/deps/src that the application's build reads, by folder. */
function compiledFiles() {
  run('cmake', [
    '--preset',
    'linux',
    '-B',
    binaryDir,
    '--log-level=WARNING',
    '-DADDON_DEVELOPER=OFF',
    '-DADDON_TESTS=AUTO',
    '-DADDON_BENCHMARKS=AUTO',
    `-DADDON_DEPS_SOURCE_DIR=${fetched}`,
  ]);
  const targets = fs
    .readFileSync(path.join(binaryDir, 'third-party-targets.txt'), 'utf8')
    .split('\n')
    .filter(Boolean);
  // A fresh build of those targets, so that every object's dependency file is new.
  run('cmake', ['--build', binaryDir, '--target', ...targets, '--clean-first']);
  const base = fs.realpathSync(fetched);
  const byFolder = new Map();
  const add = (folder, file) => {
    if (!byFolder.has(folder)) byFolder.set(folder, new Set());
    byFolder.get(folder).add(file);
  };
  // The files the CMake files name (addon_source_package() checks them), so
  // that the package's build finds them too.
  for (const listed of fs
    .readFileSync(path.join(binaryDir, 'dependency-files.txt'), 'utf8')
    .split('\n')
    .filter(Boolean)) {
    const [folder, ...rest] = listed.split('/');
    add(folder, rest.join(path.sep));
  }
  for (const target of targets) {
    const depfiles = filesUnder(path.join(binaryDir, 'CMakeFiles', `${target}.dir`), '.o.d');
    if (!depfiles.length)
      throw new BuildError(`no dependency files of ${target} in ${relative(binaryDir)}`);
    for (const depfile of depfiles) {
      for (const file of depfilePaths(fs.readFileSync(depfile, 'utf8'), binaryDir)) {
        const rel = path.relative(base, fs.realpathSync(file));
        if (rel.startsWith('..') || path.isAbsolute(rel)) continue;
        const [folder] = rel.split(path.sep);
        add(folder, rel.slice(folder.length + 1));
      }
    }
  }
  return byFolder;
}

// A licence file's text; a C source or header stands for its first comment.
function licenceText(file) {
  const text = fs.readFileSync(file, 'utf8');
  if (!/\.(c|h|cc|cpp)$/.test(file)) return text.trimEnd();
  const comment = /^\s*\/\*([\s\S]*?)\*\//.exec(text);
  if (!comment) throw new BuildError(`${file} starts with no comment to take as its licence`);
  return comment[1].replace(/^\s*\n/, '').trimEnd();
}

function npmNotice(name) {
  const dir = path.dirname(require.resolve(`${name}/package.json`, { paths: [root] }));
  const { version } = JSON.parse(fs.readFileSync(path.join(dir, 'package.json'), 'utf8'));
  const licence = fs.readdirSync(dir).find((file) => /^licen[cs]e(\.md|\.txt)?$/i.test(file));
  if (!licence) throw new BuildError(`the npm package ${name} has no licence file`);
  return {
    title: `${name} ${version} (npm package)`,
    texts: [licenceText(path.join(dir, licence))],
  };
}

function writeNotices(entries, windowsBinary) {
  const sections = [];
  for (const entry of entries) {
    sections.push({
      title:
        `${entry.folder} ${entry.upstream} ` +
        `(Debian source package ${entry.package} ${entry.debian})`,
      texts: entry.licences.map((file) => licenceText(path.join(packed, entry.folder, file))),
    });
  }
  sections.push(npmNotice('node-addon-api'), npmNotice('node-api-headers'));
  if (windowsBinary) {
    if (!fs.existsSync(mingwCopyright)) {
      throw new BuildError(
        `${mingwCopyright} not found: ` +
          "the Windows binary's runtime notices come from Debian's mingw-w64-common",
      );
    }
    sections.push({
      title:
        'The mingw-w64 runtime, winpthreads included, linked into ' +
        'prebuilds/win32-ia32/addon.node (Debian mingw-w64-common)',
      texts: [licenceText(mingwCopyright)],
    });
  }
  const rule = '='.repeat(78);
  const text = [
    'Third-party notices',
    '',
    'addon.node (prebuilds/*/addon.node, and a build from source of this package)',
    'contains code of the following projects, under the licences that follow.',
    'Their sources, as the build compiles them, are in deps/.',
    ...sections.flatMap(({ title, texts }) => [
      '',
      rule,
      title,
      rule,
      '',
      texts.join(`\n\n${'-'.repeat(78)}\n\n`),
    ]),
    '',
  ].join('\n');
  fs.writeFileSync(notices, text);
}

function main() {
  setup(['linux'], { dev: false });
  const policy = readPolicy();
  const byFolder = compiledFiles();
  fs.rmSync(packed, { recursive: true, force: true });
  const entries = [];
  for (const entry of policy) {
    const files = byFolder.get(entry.folder);
    if (!files) continue;
    byFolder.delete(entry.folder);
    for (const file of [...files, ...entry.licences, '.debian-version']) {
      const to = path.join(packed, entry.folder, file);
      fs.mkdirSync(path.dirname(to), { recursive: true });
      fs.copyFileSync(path.join(fetched, entry.folder, file), to);
    }
    const [, debian] = fs
      .readFileSync(path.join(fetched, entry.folder, '.debian-version'), 'utf8')
      .trim()
      .split(' ');
    entries.push({ ...entry, debian });
  }
  if (byFolder.size) {
    throw new BuildError(
      `the build compiles ${[...byFolder.keys()].join(', ')}, ` +
        `which ${relative(policyFile)} does not list`,
    );
  }
  writeNotices(entries, fs.existsSync(path.join(root, 'prebuilds', 'win32-ia32', 'addon.node')));
  console.error(
    `addon: packing the sources of ${entries.map((e) => `${e.folder} ${e.upstream}`).join(', ')}` +
      ' in deps/',
  );
}

module.exports = { readPolicy, depfilePaths };

if (require.main === module) {
  try {
    main();
  } catch (error) {
    reportFailure(error);
  }
}
