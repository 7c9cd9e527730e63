// Scratch folders, packages on disk and views of what an extraction wrote,
// shared by the extraction suites.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { writePackageFile } = require('./packages');

/** A scratch folder for one suite, removed when the suite ends. */
function scratchSpace(test, label) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), `addon-${label}-`));
  test.after(() => fs.rmSync(root, { recursive: true, force: true }));
  let folders = 0;
  return {
    root,
    freshFolder() {
      const folder = path.join(root, `case-${++folders}`);
      fs.mkdirSync(folder);
      return folder;
    },
  };
}

// Regular packages come from the tools' makePackage, crafted ones from
// zip-fixture (packages.js says which are which).
function writePackage(folder, entries, name = 'package.zip') {
  const file = path.join(folder, name);
  writePackageFile(file, entries);
  return file;
}

// Every file and folder under `folder`, folders ending in "/", files with their text.
function tree(folder) {
  const out = {};
  const walk = (dir, prefix) => {
    for (const item of fs.readdirSync(dir, { withFileTypes: true })) {
      const relative = prefix + item.name;
      if (item.isDirectory()) {
        out[relative + '/'] = null;
        walk(path.join(dir, item.name), relative + '/');
      } else if (item.isSymbolicLink()) {
        out[relative] = `-> ${fs.readlinkSync(path.join(dir, item.name))}`;
      } else if (item.isFIFO()) {
        out[relative] = '(pipe)';
      } else {
        out[relative] = fs.readFileSync(path.join(dir, item.name), 'latin1');
      }
    }
  };
  if (fs.existsSync(folder)) walk(folder, '');
  return out;
}

// The names of temporary files the extraction may have left anywhere below `folder`.
function temporaries(folder) {
  return Object.keys(tree(folder)).filter((name) => path.basename(name).startsWith('.~'));
}

function throwsTypeError(call, message) {
  assert.throws(call, (error) => {
    assert.ok(error instanceof TypeError, `${error} is a TypeError`);
    assert.equal(error.message, message);
    return true;
  });
}

module.exports = { scratchSpace, writePackage, tree, temporaries, throwsTypeError };
