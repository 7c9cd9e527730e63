'use strict';

// One list of error codes (docs/error-codes.json): the C++ failure codes, the
// types' unions, the documented table and the codes the sources raise must
// all be that list.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { ORIGINS, readCodes, table, documentedTable } = require('../../scripts/error-codes');

const root = path.resolve(__dirname, '..', '..');
const read = (file) => fs.readFileSync(path.join(root, file), 'utf8');
const codes = readCodes();
const codesFrom = (...origins) =>
  codes
    .filter((c) => origins.includes(c.from))
    .map((c) => c.code)
    .sort();

// The string members of the union that `pattern` captures.
function unionMembers(text, pattern) {
  const union = pattern.exec(text);
  assert.ok(union, `${pattern} not found`);
  return [...union[1].matchAll(/'([A-Z0-9_]+)'/g)].map((m) => m[1]).sort();
}

function sourceFiles(folder) {
  return fs.readdirSync(path.join(root, folder), { recursive: true })
    .filter((name) => /\.(js|mjs|ts|mts|cc|h)$/.test(name))
    .map((name) => path.join(folder, name));
}

test('the list itself: each code once, each from a known origin, with its class and ' +
  'meaning', () => {
  assert.equal(new Set(codes.map((c) => c.code)).size, codes.length, 'a code is listed twice');
  for (const c of codes) {
    assert.match(c.code, /^(ERR_[A-Z0-9_]+|ABORT_ERR)$/, c.code);
    assert.ok(Object.hasOwn(ORIGINS, c.from), `${c.code}: unknown origin ${c.from}`);
    assert.ok(c.class && c.meaning, `${c.code}: class and meaning`);
    assert.equal(
      c.from === 'node',
      !c.code.startsWith('ERR_ADDON_'),
      `${c.code}: only Node's codes lack ERR_ADDON_`,
    );
  }
});

test("failure.h's codes are the module's codes of the list", () => {
  const header = read('src/common/failure.h');
  const declared = [
    ...header.matchAll(/inline constexpr const char (k\w+)\[\] = "([A-Z0-9_]+)";/g),
  ];
  assert.deepEqual(
    declared.map(([, constant, code]) => `${constant}=${code}`).sort(),
    codes.filter((c) => c.from === 'module').map((c) => `${c.constant}=${c.code}`).sort(),
  );
});

test('the types name exactly the listed codes', async (t) => {
  // [union, file, the union's text, origins of its codes]
  const unions = [
    [
      'AddonErrorCode',
      'lib/index.d.ts',
      /type AddonErrorCode =([^;]*);/,
      ['module', 'loader', 'promises'],
    ],
    [
      "ToolsError's code",
      'tools/index.d.ts',
      /class ToolsError [^{]*\{[^}]*?code:([^;]*);/,
      ['tools'],
    ],
  ];
  for (const [what, file, pattern, origins] of unions) {
    await t.test(what, () =>
      assert.deepEqual(unionMembers(read(file), pattern), codesFrom(...origins)),
    );
  }
});

test('docs/api.md holds the table made from the list', () => {
  assert.equal(
    documentedTable(read('docs/api.md')),
    table(),
    'run `node scripts/error-codes.js --write`',
  );
});

test('every code the sources raise is listed, and every listed code is raised somewhere', () => {
  const raised = new Map();
  for (const file of ['lib', 'tools', 'settings', 'src', 'scripts'].flatMap(sourceFiles)) {
    // A code compared with (=== 'ERR_...') is one the code reads, not one it gives.
    for (const [, code] of read(file).matchAll(
      /(?<![!=]==\s*)['"`](ABORT_ERR|ERR_[A-Z0-9_]+)['"`]/g,
    )) {
      if (!raised.has(code)) raised.set(code, file);
    }
  }
  const listed = new Set(codes.map((c) => c.code));
  const unlisted = [...raised]
    .filter(([code]) => !listed.has(code))
    .map(([code, file]) => `${code} (${file})`);
  assert.deepEqual(unlisted, [], 'codes raised but not in docs/error-codes.json');
  assert.deepEqual(
    codes.map((c) => c.code).filter((code) => !raised.has(code)),
    [],
    'listed codes that nothing raises',
  );
});
