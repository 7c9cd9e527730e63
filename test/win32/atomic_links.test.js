'use strict';

// The Windows build under Wine removing trees that hold links: the old folder
// of an all-or-nothing replace, and a staging folder left by a run that
// ended. This side (Linux, since a Windows program under Wine cannot make a
// link) plants symbolic links to a folder, which Wine shows as reparse points
// (as junctions), and hard links; the Windows side removes the tree. What the
// links point at must survive.
//
// Wine acts on what a host symbolic link points at whenever a Windows
// program deletes or renames the link, so the links themselves can't be
// removed from the Windows side: they stay, in the folders that hold them,
// and nothing else does. (A host link to a file shows as a plain file under
// Wine, to every program, and is not planted here; test/js covers it on
// Linux.)
//
// Run by scripts/test.js win32-ia32 with the Linux node, after the build.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { writePackageFile } = require('../js/support/packages');

const root = path.resolve(__dirname, '..', '..');
const nodeSh = path.join(root, 'scripts', 'win32', 'node.sh');
const addonPath = process.env.ADDON_MODULE || path.join(root, 'build', 'win32-ia32', 'addon.node');
const windowsPath = (file) => `Z:${file.replace(/\//g, '\\')}`;

function runWindows(packagePath, target, atomic) {
  const child = spawnSync(
    'bash',
    [
      nodeSh,
      windowsPath(path.join(__dirname, 'support', 'atomic-replace.js')),
      windowsPath(addonPath),
      windowsPath(packagePath),
      windowsPath(target),
      atomic,
    ],
    { encoding: 'utf8' },
  );
  assert.equal(child.status, 0, child.stderr);
  return JSON.parse(child.stdout.trim().split('\n').pop());
}

// Every name below `folder`, links not followed, with a file's text.
function treeOf(folder) {
  const out = {};
  for (const entry of fs.readdirSync(folder, { withFileTypes: true, recursive: true })) {
    const full = path.join(entry.parentPath ?? entry.path, entry.name);
    const name = path.relative(folder, full);
    if (entry.isSymbolicLink()) out[name] = 'link';
    else out[name] = entry.isDirectory() ? null : fs.readFileSync(full, 'utf8');
  }
  return out;
}

// Staging folders in `folder`, each with what is left in it.
function stagingLeft(folder) {
  return fs
    .readdirSync(folder)
    .filter((name) => name.includes('.addon-staging-'))
    .map((name) => treeOf(path.join(folder, name)));
}

function plantLinks(folder, outside) {
  fs.mkdirSync(path.join(folder, 'sub', 'plain'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'own.txt'), 'own');
  fs.writeFileSync(path.join(folder, 'sub', 'plain', 'own.txt'), 'own');
  for (const [inner, n] of [[folder, 1], [path.join(folder, 'sub'), 2]]) {
    fs.symlinkSync(outside, path.join(inner, 'folder-link'), 'dir');
    fs.linkSync(path.join(outside, 'kept.txt'), path.join(inner, `hard-link-${n}`));
  }
}
// What Wine leaves of a tree planted so: the links and their folders.
const linksLeft = { 'folder-link': 'link', sub: null, 'sub/folder-link': 'link' };

test(
  'trees with links planted in them are removed without reaching what the links point at',
  {
    skip:
      (process.platform !== 'linux' || !fs.existsSync(addonPath)) &&
      'needs Linux, Wine and the Windows build',
    timeout: 120_000,
  },
  async (t) => {
    const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-atomic-links-'));
    t.after(() => fs.rmSync(scratch, { recursive: true, force: true }));
    const packagePath = path.join(scratch, 'package.zip');
    writePackageFile(packagePath, [{ name: 'new.txt', data: 'new' }]);
    const outside = path.join(scratch, 'outside');
    fs.mkdirSync(path.join(outside, 'inner'), { recursive: true });
    fs.writeFileSync(path.join(outside, 'kept.txt'), 'kept');
    fs.writeFileSync(path.join(outside, 'inner', 'also.txt'), 'also');
    const outsideTree = treeOf(outside);
    let cases = 0;
    const freshFolder = () => fs.mkdtempSync(path.join(scratch, `case-${++cases}-`));

    await t.test('the old folder of a replace', () => {
      const folder = freshFolder();
      const target = path.join(folder, 'app');
      plantLinks(target, outside);
      assert.deepEqual(runWindows(packagePath, target, 'replace'), {
        written: ['new.txt'],
        removal: 'number',
      });
      assert.deepEqual(treeOf(target), { 'new.txt': 'new' });
      assert.deepEqual(treeOf(outside), outsideTree);
      assert.equal(fs.statSync(path.join(outside, 'kept.txt')).nlink, 1);
      assert.deepEqual(stagingLeft(folder), [linksLeft]);
    });

    await t.test('a staging folder left by a run that ended', () => {
      const folder = freshFolder();
      const target = path.join(folder, 'app');
      plantLinks(path.join(folder, '.app.addon-staging-0badf00d'), outside);
      assert.deepEqual(runWindows(packagePath, target, 'create'), {
        written: ['new.txt'],
        removal: 'undefined',
      });
      assert.deepEqual(treeOf(target), { 'new.txt': 'new' });
      assert.deepEqual(treeOf(outside), outsideTree);
      assert.equal(fs.statSync(path.join(outside, 'kept.txt')).nlink, 1);
      assert.deepEqual(stagingLeft(folder), [linksLeft]);
    });

    await t.test('a link in place of the target is not replaced', () => {
      const folder = freshFolder();
      const target = path.join(folder, 'app');
      fs.symlinkSync(outside, target, 'dir');
      assert.equal(runWindows(packagePath, target, 'replace').code, 'ERR_ADDON_TARGET_FOLDER');
      assert.equal(fs.lstatSync(target).isSymbolicLink(), true);
      assert.deepEqual(treeOf(outside), outsideTree);
      assert.deepEqual(stagingLeft(folder), []);
    });
  },
);
