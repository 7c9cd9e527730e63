'use strict';

// The documentation as a reader uses it. Every fenced JavaScript block of
// README.md and docs/ runs (`js` as CommonJS, `mjs` as an ES module) in the
// folder it is written for, each holding a copy of the package as `npm pack`
// lays it out (with this checkout's build) and `settings.json`, the settings
// file the module was built with: an application's folder by default, where
// the optional peer @zip.js/zip.js is not installed, or the server's folder
// for a block fenced `js server`, where it is. A block fenced `js electron`
// is parsed only and counted as skipped. The links of every document lead
// to a document and a heading, in the checkout and in the packed package;
// every backticked path of a file of the repository names one that exists.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { settings, root, addonPath } = require('./support/module');

const documents = [
  'README.md',
  ...fs
    .readdirSync(path.join(root, 'docs'))
    .filter((n) => n.endsWith('.md'))
    .map((n) => `docs/${n}`),
];

// Every fenced block: its language, the words after it, its text and line.
function fencedBlocks(text) {
  const blocks = [];
  const lines = text.split('\n');
  for (let n = 0; n < lines.length; n++) {
    const open = /^(\s*)```(\S*)\s*(.*)$/.exec(lines[n]);
    if (!open) continue;
    const [, indent, language, words] = open;
    const body = [];
    let end = n + 1;
    while (end < lines.length && !/^\s*```\s*$/.test(lines[end]))
      body.push(lines[end++].slice(indent.length));
    blocks.push({
      language,
      words: words.split(/\s+/).filter(Boolean),
      code: `${body.join('\n')}\n`,
      line: n + 1,
    });
    n = end;
  }
  return blocks;
}

const javascript = documents.flatMap((document) =>
  fencedBlocks(fs.readFileSync(path.join(root, document), 'utf8'))
    .filter((block) => ['js', 'javascript', 'cjs', 'mjs'].includes(block.language))
    .map((block) => ({ ...block, document, esm: block.language === 'mjs' })),
);

// The files `npm pack` puts in the package, as paths inside it.
let packedFiles;
function packed() {
  if (packedFiles === undefined) {
    const listed = spawnSync('npm', ['pack', '--dry-run', '--json', '--ignore-scripts'], {
      cwd: root,
      encoding: 'utf8',
      shell: process.platform === 'win32',
    });
    assert.equal(listed.status, 0, listed.stderr);
    packedFiles = JSON.parse(listed.stdout)[0].files.map((file) => file.path);
  }
  return packedFiles;
}

// A folder with node_modules/addon, a copy of the packed package and this
// checkout's binary where the package's loader looks for a build.
function folderWithPackage(base, name, { withZipLibrary }) {
  const folder = path.join(base, name);
  const installed = path.join(folder, 'node_modules', 'addon');
  for (const file of packed()) {
    fs.mkdirSync(path.dirname(path.join(installed, file)), { recursive: true });
    fs.copyFileSync(path.join(root, file), path.join(installed, file));
  }
  fs.mkdirSync(path.join(installed, 'build', 'Release'), { recursive: true });
  fs.copyFileSync(addonPath, path.join(installed, 'build', 'Release', 'addon.node'));
  if (withZipLibrary) {
    fs.mkdirSync(path.join(folder, 'node_modules', '@zip.js'), { recursive: true });
    fs.symlinkSync(
      path.join(root, 'node_modules', '@zip.js', 'zip.js'),
      path.join(folder, 'node_modules', '@zip.js', 'zip.js'),
      'dir',
    );
  }
  fs.writeFileSync(path.join(folder, 'settings.json'), JSON.stringify(settings));
  return folder;
}

test(
  'every JavaScript block of the documentation runs in the folder it is written for',
  { skip: process.platform === 'win32' && 'the blocks run the Linux build, which Wine cannot' },
  async (t) => {
    const base = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-docs-'));
    t.after(() => fs.rmSync(base, { recursive: true, force: true }));
    const folders = {
      application: folderWithPackage(base, 'application', { withZipLibrary: false }),
      server: folderWithPackage(base, 'server', { withZipLibrary: true }),
    };

    let notRun = 0;
    for (const [n, block] of javascript.entries()) {
      const name = `${block.document}:${block.line}`;
      const where = block.words.includes('server') ? 'server' : 'application';
      const file = path.join(folders[where], `block-${n}.${block.esm ? 'mjs' : 'cjs'}`);
      fs.writeFileSync(file, block.code);
      if (block.words.includes('electron')) {
        notRun++;
        // Parsed all the same, so a block that is not run still has to be JavaScript.
        const parsed = spawnSync(process.execPath, ['--check', file], { encoding: 'utf8' });
        assert.equal(parsed.status, 0, `${name} does not parse:\n${parsed.stderr}`);
        await t.test(name, { skip: 'needs Electron' }, () => {});
        continue;
      }
      await t.test(`${name} (${where} folder)`, () => {
        const result = spawnSync(process.execPath, [file], {
          cwd: folders[where],
          encoding: 'utf8',
          timeout: 60_000,
        });
        assert.equal(
          result.status,
          0,
          `${name} failed in the ${where}'s folder:\n${result.stdout}\n${result.stderr}`,
        );
      });
    }
    t.diagnostic(`${javascript.length} blocks, ${notRun} not run (they need Electron)`);
    assert.ok(javascript.length - notRun >= 10, 'the documents hold runnable examples');
  },
);

// GitHub's anchor of a heading: lower case, punctuation dropped, spaces to hyphens.
function anchorOf(heading) {
  return heading.trim().toLowerCase().replace(/[^\p{L}\p{N}\s_-]/gu, '').replace(/\s/g, '-');
}

// The relative links of `document` that lead nowhere: no such file under
// `top` (the checkout, or the packed package), or no such heading.
function brokenLinks(document, top) {
  const broken = [];
  const text = fs.readFileSync(path.join(top, document), 'utf8');
  const withoutCode = text.replace(/```[\s\S]*?```/g, '');
  for (const [, target] of withoutCode.matchAll(/\]\(([^)\s]+)\)/g)) {
    if (/^[a-z]+:/.test(target)) continue;
    const [file, anchor] = target.split('#');
    const resolved = file
      ? path.join(path.dirname(path.join(top, document)), file)
      : path.join(top, document);
    if (!fs.existsSync(resolved)) {
      broken.push(`${document}: ${target} (no such file)`);
      continue;
    }
    if (anchor === undefined || !resolved.endsWith('.md')) continue;
    const headings = [...fs.readFileSync(resolved, 'utf8').matchAll(/^#+ (.+)$/gm)].map((m) =>
      anchorOf(m[1]),
    );
    if (!headings.includes(anchor)) broken.push(`${document}: ${target} (no such heading)`);
  }
  return broken;
}

test('every relative link leads to a document and a heading that exist', () => {
  assert.deepEqual(documents.flatMap((document) => brokenLinks(document, root)), []);
});

test(
  'the documents that ship in the package link only to what ships with them',
  { skip: process.platform === 'win32' && 'npm under Wine' },
  (t) => {
    const base = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-docs-packed-'));
    t.after(() => fs.rmSync(base, { recursive: true, force: true }));
    const installed = path.join(
      folderWithPackage(base, 'application', { withZipLibrary: false }),
      'node_modules',
      'addon',
    );
    const shipped = documents.filter((document) => packed().includes(document));
    assert.ok(
      shipped.includes('README.md') && shipped.includes('docs/api.md'),
      `shipped: ${shipped.join(', ')}`,
    );
    assert.deepEqual(
      shipped.flatMap((document) => brokenLinks(document, installed)),
      [],
    );
  },
);

// The paths of the package's own entries (addon/promises), which are no files.
const packageEntries = new Set(
  Object.keys(require('../../package.json').exports).map((entry) =>
    path.posix.join('addon', entry),
  ),
);
// What the build, the install and the tools make: named in the documents, never in the repository.
const madeFolders = new Set(['build', 'prebuilds', 'node_modules', 'deps', 'generated']);
// Where a path written in a document may start: the repository's root, the
// sources (architecture.md's paths are relative to src/), the platform seam.
const bases = [root, path.join(root, 'src'), path.join(root, 'src', 'platform')];

function repositoryFiles() {
  const files = [];
  const walk = (folder) => {
    for (const entry of fs.readdirSync(path.join(root, folder), { withFileTypes: true })) {
      const relative = path.posix.join(folder, entry.name);
      if (entry.isDirectory()) {
        if (!madeFolders.has(entry.name) && !entry.name.startsWith('.')) walk(relative);
      } else {
        files.push(relative);
      }
    }
  };
  walk('.');
  return files;
}

// A backticked name is a path of the repository when its first folder is
// one of the repository's (`lib/promises.js`, `archive/unzipper.cc`,
// `cmake/deps/`), or, without a folder, when it names a source file
// (`install.js`, `failure.h`). It must exist; a path without its ending
// stands for a pair (`archive/unzipper`: .h and .cc).
function stalePaths(document, names) {
  const text = fs.readFileSync(path.join(root, document), 'utf8').replace(/```[\s\S]*?```/g, '');
  const stale = [];
  for (const [, token] of text.matchAll(/`([^`\s]+)`/g)) {
    const name = token.replace(/[.,:;]$/, '');
    if (!/^[\w@][\w@./-]*$/.test(name) || name.includes('..') || packageEntries.has(name)) continue;
    const [first] = name.split('/');
    if (madeFolders.has(first)) continue;
    const exists = (candidate) =>
      [candidate, `${candidate}.h`, `${candidate}.cc`].some((file) => fs.existsSync(file));
    if (name.includes('/')) {
      const candidates = [...bases, path.dirname(path.join(root, document))].filter(
        (at) =>
          fs.existsSync(path.join(at, first)) && fs.statSync(path.join(at, first)).isDirectory(),
      );
      if (candidates.length > 0 && !candidates.some((at) => exists(path.join(at, name))))
        stale.push(`${document}: \`${name}\``);
    } else if (
      /\.(js|mjs|cjs|cc|h|cmake|sh|ts|mts|cts)$/.test(name) &&
      !name.startsWith('_') &&
      !names.has(name)
    ) {
      stale.push(`${document}: \`${name}\` (no file of that name)`);
    }
  }
  return stale;
}

test('every backticked path of a repository file names one that exists', () => {
  const names = new Set(repositoryFiles().map((file) => path.posix.basename(file)));
  assert.ok(names.has('docs.test.js') && names.has('failure.h'), 'the repository was walked');
  assert.deepEqual(documents.flatMap((document) => stalePaths(document, names)), []);
});

test('the README stays a few screens', () => {
  const lines = fs.readFileSync(path.join(root, 'README.md'), 'utf8').split('\n').length;
  assert.ok(lines < 300, `README.md has ${lines} lines; move reference text into docs/`);
});
