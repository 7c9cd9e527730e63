'use strict';

// The promise forms' extraction on several threads against the same on one
// (extractThreads: 1, the walk of u itself): the same packages, with their
// duplicates, folders, skipped names, ZipCrypto and AES entries and their
// faults, must give the same report or error, the same tree with the same
// times, and no temporary file.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { makeZip } = require('./support/zip-fixture');
const { scratchSpace, tree, temporaries } = require('./support/extraction-helpers');
const promises = require('../../lib/promises');

const { root: scratch, freshFolder } = scratchSpace(test, 'parallel');
const FIXTURE_PASSWORD = 'aes-fixture';
const AES_FIXTURES = path.join(__dirname, 'fixtures', 'aes');
const { fixtureFiles } = require('./support/aes-fixtures');

function writePackage(name, entries) {
  const file = path.join(scratch, name);
  fs.writeFileSync(file, makeZip(entries));
  return file;
}

function files(count, { folders = 5, password, method } = {}) {
  return Array.from({ length: count }, (_, n) => ({
    name: `${n % folders === 0 ? '' : `d${n % folders}/`}f${n}.txt`,
    data: `entry ${n} `.repeat(1 + (n % 37)),
    password,
    method: method ?? (n % 4 === 0 ? 0 : 8),
    dosDateTime: 0x5a2c6000 + (n % 30), // seconds in two-second steps, all valid
  }));
}

// The tree with each file's modification time, the report or the error.
async function outcome(packagePath, password, threads, prepare) {
  const folder = freshFolder();
  if (prepare) prepare(folder);
  promises.configure({ extractThreads: threads });
  let result;
  try {
    result = { report: await promises.extract(packagePath, folder, password) };
  } catch (error) {
    result = { error: { name: error.name, message: error.message, code: error.code } };
  }
  const times = {};
  for (const name of Object.keys(tree(folder))) {
    const status = fs.lstatSync(path.join(folder, name));
    if (status.isFile()) times[name] = status.mtimeMs;
  }
  return { ...result, tree: tree(folder), times, temporaries: temporaries(folder) };
}

// Entries of 17 MiB stream through the pipeline of the walk on several
// threads (reading and decryption, inflation, writing on threads of their own).
function bigEntries(password, change = (entries) => entries) {
  const data = Buffer.alloc(17 * 1024 * 1024);
  let state = 7;
  for (let i = 0; i < data.length; i++) {
    state = (state * 1103515245 + 12345) >>> 0;
    data[i] = i % 3 === 0 ? 0x61 + ((state >>> 16) % 26) : 0x20;
  }
  return change([
    ...files(30, { password }),
    { name: 'big-deflated.bin', data, password, method: 8 },
    ...files(30, { password }).map((entry) => ({ ...entry, name: `more/${entry.name}` })),
    { name: 'd1/big-stored.bin', data, password, method: 0 },
    ...files(10, { password }).map((entry) => ({ ...entry, name: `last/${entry.name}` })),
  ]);
}

// What a package's entries should give: each file with the data of its last
// entry and the folders above it, those of folder entries, and what stood
// before (`before`). The entry named `until` fails and ends the walk; the
// names of `skipped` stay out.
function expected(entries, { until, code, skipped = [], before = {} } = {}) {
  const files = { ...before };
  const written = [];
  for (const { name, data } of entries) {
    if (name === until) break;
    if (skipped.some(([skippedName]) => skippedName === name)) continue;
    written.push(name);
    const parts = name.split('/');
    for (let n = 1; n < parts.length; n++) files[`${parts.slice(0, n).join('/')}/`] = null;
    if (!name.endsWith('/')) files[name] = Buffer.from(data).toString('latin1');
  }
  const report = { written, skipped: skipped.map(([name, reason]) => ({ name, reason })) };
  return { tree: files, ...(until === undefined ? { report } : { error: { code, entry: until } }) };
}

// Wine reports links made that are not there: the entry below one is then
// written into a folder of its name.
const plantedLinks = (() => {
  const probe = path.join(scratch, 'probe-link');
  fs.symlinkSync(scratch, probe);
  return fs.lstatSync(probe, { throwIfNoEntry: false })?.isSymbolicLink() ?? false;
})();

const MIXED = [
  ...files(150),
  { name: 'd1/f1.txt', data: 'the later d1/f1.txt stays' },
  { name: 'new/', data: '' },
  { name: 'new/inner/', data: '' },
  { name: 'new/inner/file', data: 'in a folder of folder entries' },
  { name: '../outside', data: 'never' },
  { name: 'a/../../outside', data: 'never' },
  { name: 'f5.txt/below', data: 'below a file' },
  { name: 'taken/below', data: 'below a link' },
  ...files(150).map((entry) => ({ ...entry, name: `again/${entry.name}` })),
  { name: 'f0.txt', data: 'the last f0.txt stays' },
];
const lateCrc = files(500).map((entry, n) => (n === 420 ? { ...entry, crc: 1 } : entry));
const lastMethod = files(300).map((entry, n) => (n === 299 ? { ...entry, method: 12 } : entry));
const bigCrc = bigEntries(undefined, (e) =>
  e.map((entry) => (entry.method === 0 && entry.data.length > 1e6 ? { ...entry, crc: 1 } : entry)),
);
const AES_TREE = {
  'data/': null,
  ...Object.fromEntries(
    Object.entries(fixtureFiles).map(([name, data]) => [name, data.toString('latin1')]),
  ),
};

// [what, the package, password, what stands in the target first, what the
//  walk should give (its tree, and its report or its error)]
const PACKAGES = [
  ['plain files in folders', () => writePackage('plain.zip', files(600)), '', null, () =>
    expected(files(600))],
  [
    'duplicates, folder entries, names that are skipped',
    () => writePackage('mixed.zip', MIXED),
    '',
    (folder) => {
      // Folders that stand already are opened ahead of their entries' turn.
      fs.mkdirSync(path.join(folder, 'again', 'd2'), { recursive: true });
      fs.symlinkSync(scratch, path.join(folder, 'taken'));
    },
    () =>
      expected(MIXED, {
        skipped: [
          ['../outside', 'traversal'],
          ['a/../../outside', 'traversal'],
          ['f5.txt/below', 'in-the-way'],
          ...(plantedLinks ? [['taken/below', 'in-the-way']] : []),
        ],
        before: {
          'again/': null,
          'again/d2/': null,
          ...(plantedLinks ? { taken: `-> ${scratch}` } : {}),
        },
      }),
  ],
  [
    'ZipCrypto',
    () => writePackage('zipcrypto.zip', files(400, { password: 'secret' })),
    'secret',
    null,
    () => expected(files(400)),
  ],
  [
    'ZipCrypto under a wrong password: deflated entries fail to read, stored ones their check',
    () => writePackage('zipcrypto-wrong.zip', files(200, { password: 'secret' })),
    'not the secret',
    null,
    () => expected(files(200), { until: 'f0.txt', code: 'ERR_ADDON_WRONG_PASSWORD' }),
  ],
  [
    'a wrong CRC late, behind entries being read',
    () => writePackage('late.zip', lateCrc),
    '',
    null,
    () => expected(lateCrc, { until: 'f420.txt', code: 'ERR_ADDON_ENTRY_CHECK' }),
  ],
  [
    'a method that cannot be read, last',
    () => writePackage('last.zip', lastMethod),
    '',
    null,
    () => expected(lastMethod, { until: 'd4/f299.txt', code: 'ERR_ADDON_ENTRY_OPEN' }),
  ],
  [
    'big entries under ZipCrypto',
    () => writePackage('big.zip', bigEntries('secret')),
    'secret',
    null,
    () => expected(bigEntries()),
  ],
  [
    'big entries under a wrong password',
    () => writePackage('big-wrong.zip', bigEntries('secret')),
    'wrong',
    null,
    () => expected(bigEntries(), { until: 'f0.txt', code: 'ERR_ADDON_WRONG_PASSWORD' }),
  ],
  [
    'a big stored entry with a wrong CRC',
    () => writePackage('big-crc.zip', bigCrc),
    '',
    null,
    () => expected(bigCrc, { until: 'd1/big-stored.bin', code: 'ERR_ADDON_ENTRY_CHECK' }),
  ],
  ...fs
    .readdirSync(AES_FIXTURES)
    .filter((name) => name.endsWith('.zip'))
    .map((name) => [
      `AES: ${name}`,
      () => path.join(AES_FIXTURES, name),
      FIXTURE_PASSWORD,
      null,
      () => ({ tree: AES_TREE, skipped: [] }),
    ]),
];

// The part of an outcome that `expected` describes: the tree, the skipped
// entries (and the written ones where the package's entries are known), or
// the failure's code and entry.
function asExpected(outcome, expectation) {
  const seen = { tree: outcome.tree };
  if (outcome.error) {
    seen.error = {
      code: outcome.error.code,
      entry: outcome.error.message.match(/file '(.*)' in zip/)?.[1],
    };
  } else if (expectation.report) {
    seen.report = outcome.report;
  } else {
    seen.skipped = outcome.report.skipped;
  }
  return seen;
}

test('the walk on several threads ends as the walk on one', async (t) => {
  const { extractThreads } = promises.configure();
  t.after(() => promises.configure({ extractThreads }));
  for (const [what, make, password, prepare, expect] of PACKAGES) {
    await t.test(what, async () => {
      const packagePath = make();
      const one = await outcome(packagePath, password, 1, prepare ?? undefined);
      assert.deepEqual(one.temporaries, []);
      const expectation = expect();
      assert.deepEqual(asExpected(one, expectation), expectation, 'what the entries give');
      for (const threads of [2, 4, 8]) {
        assert.deepEqual(
          await outcome(packagePath, password, threads, prepare ?? undefined),
          one,
          `${threads} threads`,
        );
      }
    });
  }
});

test('extractThreads', async (t) => {
  const { extractThreads } = promises.configure();
  t.after(() => promises.configure({ extractThreads }));
  await t.test('defaults to the cores but one, from 1 to 4', () => {
    // [cores the system reports, the default a fresh load of the module takes]
    const cases = [
      [1, 1],
      [2, 1],
      [3, 2],
      [4, 3],
      [5, 4],
      [6, 4],
      [64, 4],
    ];
    // Loads in a process of their own, each fresh, with the cores it sees set
    // before the module is loaded.
    const module = require.resolve('../../lib/promises');
    const source = `const os = require('node:os');
      const defaults = process.argv.slice(1).map((cores) => {
        os.availableParallelism = () => Number(cores);
        delete require.cache[${JSON.stringify(module)}];
        return require(${JSON.stringify(module)}).configure().extractThreads;
      });
      process.stdout.write(JSON.stringify(defaults));`;
    const child = spawnSync(process.execPath, ['-e', source, ...cases.map(([cores]) => cores)], {
      encoding: 'utf8',
    });
    assert.equal(child.status, 0, child.stderr);
    assert.deepEqual(
      JSON.parse(child.stdout).map((threads, n) => [cases[n][0], threads]),
      cases,
    );
    assert.ok(extractThreads >= 1 && extractThreads <= 4, String(extractThreads));
  });
  await t.test('is an integer from 1 to 64, checked before anything changes', () => {
    assert.equal(promises.configure({ extractThreads: 64 }).extractThreads, 64);
    assert.equal(promises.configure({ extractThreads: 1 }).extractThreads, 1);
    for (const value of [0, -1, 1.5, Infinity, NaN, 65]) {
      assert.throws(
        () => promises.configure({ extractThreads: value }),
        { name: 'RangeError', code: 'ERR_OUT_OF_RANGE' },
        String(value),
      );
    }
    for (const value of ['2', null]) {
      assert.throws(
        () => promises.configure({ extractThreads: value }),
        { name: 'TypeError', code: 'ERR_INVALID_ARG_TYPE' },
        String(value),
      );
    }
    const { maxWorkers } = promises.configure();
    assert.throws(
      () => promises.configure({ maxWorkers: maxWorkers + 1, extractThreads: 0 }),
      RangeError,
    );
    assert.deepEqual(promises.configure(), { maxWorkers, extractThreads: 1 });
  });
});
