'use strict';

// The documentation as a reader uses it: every fenced JavaScript block of
// README.md and docs/ runs (`js` as CommonJS, `mjs` as an ES module) in a
// folder of its own where `addon` resolves to this checkout and
// `settings.json` is the settings file the module was built with. A block
// that needs Electron or a server (`js electron`, `js server`) is parsed only
// and counted as skipped. The links between the documents lead somewhere.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { settings, root } = require('./support/module');

const documents = ['README.md', ...fs.readdirSync(path.join(root, 'docs')).filter((n) => n.endsWith('.md')).map((n) => `docs/${n}`)];
const NOT_RUN = new Set(['electron', 'server']);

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
    while (end < lines.length && !/^\s*```\s*$/.test(lines[end])) body.push(lines[end++].slice(indent.length));
    blocks.push({ language, words: words.split(/\s+/).filter(Boolean), code: `${body.join('\n')}\n`, line: n + 1 });
    n = end;
  }
  return blocks;
}

const javascript = documents.flatMap((document) =>
  fencedBlocks(fs.readFileSync(path.join(root, document), 'utf8'))
    .filter((block) => ['js', 'javascript', 'cjs', 'mjs'].includes(block.language))
    .map((block) => ({ ...block, document, esm: block.language === 'mjs' })),
);

test('every JavaScript block of the documentation runs', { skip: process.platform === 'win32' && 'the blocks link the checkout in, which Wine cannot' }, async (t) => {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-docs-'));
  t.after(() => fs.rmSync(base, { recursive: true, force: true }));
  fs.mkdirSync(path.join(base, 'node_modules', '@zip.js'), { recursive: true });
  fs.symlinkSync(root, path.join(base, 'node_modules', 'addon'), 'dir');
  fs.symlinkSync(path.join(root, 'node_modules', '@zip.js', 'zip.js'), path.join(base, 'node_modules', '@zip.js', 'zip.js'), 'dir');
  fs.writeFileSync(path.join(base, 'settings.json'), JSON.stringify(settings));

  let notRun = 0;
  for (const [n, block] of javascript.entries()) {
    const name = `${block.document}:${block.line}`;
    const file = path.join(base, `block-${n}.${block.esm ? 'mjs' : 'cjs'}`);
    fs.writeFileSync(file, block.code);
    const reason = block.words.find((word) => NOT_RUN.has(word));
    if (reason) {
      notRun++;
      // Parsed all the same, so a block that is not run still has to be JavaScript.
      const parsed = spawnSync(process.execPath, ['--check', file], { encoding: 'utf8' });
      assert.equal(parsed.status, 0, `${name} does not parse:\n${parsed.stderr}`);
      await t.test(name, { skip: `needs ${reason === 'electron' ? 'Electron' : 'a server'}` }, () => {});
      continue;
    }
    await t.test(name, () => {
      const result = spawnSync(process.execPath, [file], {
        cwd: base,
        encoding: 'utf8',
        timeout: 60_000,
      });
      assert.equal(result.status, 0, `${name} failed:\n${result.stdout}\n${result.stderr}`);
    });
  }
  t.diagnostic(`${javascript.length} blocks, ${notRun} not run (they need Electron or a server)`);
  assert.ok(javascript.length - notRun >= 10, 'the documents hold runnable examples');
});

// GitHub's anchor of a heading: lower case, punctuation dropped, spaces to hyphens.
function anchorOf(heading) {
  return heading.trim().toLowerCase().replace(/[^\p{L}\p{N}\s_-]/gu, '').replace(/\s/g, '-');
}

test('every relative link leads to a document and a heading that exist', () => {
  const broken = [];
  for (const document of documents) {
    const text = fs.readFileSync(path.join(root, document), 'utf8');
    const withoutCode = text.replace(/```[\s\S]*?```/g, '');
    for (const [, target] of withoutCode.matchAll(/\]\(([^)\s]+)\)/g)) {
      if (/^[a-z]+:/.test(target)) continue;
      const [file, anchor] = target.split('#');
      const resolved = file ? path.join(path.dirname(path.join(root, document)), file) : path.join(root, document);
      if (!fs.existsSync(resolved)) {
        broken.push(`${document}: ${target} (no such file)`);
        continue;
      }
      if (anchor === undefined || !resolved.endsWith('.md')) continue;
      const headings = [...fs.readFileSync(resolved, 'utf8').matchAll(/^#+ (.+)$/gm)].map((m) => anchorOf(m[1]));
      if (!headings.includes(anchor)) broken.push(`${document}: ${target} (no such heading)`);
    }
  }
  assert.deepEqual(broken, []);
});

test('the README stays a few screens', () => {
  const lines = fs.readFileSync(path.join(root, 'README.md'), 'utf8').split('\n').length;
  assert.ok(lines < 300, `README.md has ${lines} lines; move reference text into docs/`);
});
