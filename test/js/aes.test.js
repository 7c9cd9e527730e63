'use strict';

// WinZip AES packages (method 99 with the 0x9901 extra field): AE-1 and AE-2,
// AES-128/192/256, stored and deflated, as 7-Zip, bsdtar, zip.js and the
// tools make them; then packages altered in each way the reader refuses.

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { Writable } = require('node:stream');
const { addon } = require('./support/module');
const { scratchSpace, tree, temporaries } = require('./support/extraction-helpers');
const { sevenZipCommand } = require('./support/zip-fixture');
const tools = require('../../tools');
const promises = require('../../lib/promises');
const { markAesVersion1, crc32 } = require('../../tools/winzip-aes');
const {
  FIXTURE_FOLDER,
  FIXTURE_PASSWORD,
  FIXTURES,
  fixtureFiles,
  pseudoRandom,
} = require('./support/aes-fixtures');

const { freshFolder } = scratchSpace(test, 'aes');

const PASSWORD = 'aes-secret';
// Text that deflates, bytes that do not (larger than an inflate window and
// than the reader's pieces), and an entry inside a folder.
const files = {
  'notes.txt': Buffer.from(
    Array.from({ length: 3000 }, (_, i) => `line ${i} of the notes\n`).join(''),
  ),
  'data/blob.bin': pseudoRandom(300_000),
  'data/short.txt': Buffer.from('short'),
};

function sourceFolder() {
  const folder = freshFolder();
  const source = path.join(folder, 'source');
  for (const [name, data] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(source, name)), { recursive: true });
    fs.writeFileSync(path.join(source, name), data);
  }
  return { folder, source };
}

function assertExtracted(out, expected = files) {
  for (const [name, data] of Object.entries(expected)) {
    assert.ok(
      fs.readFileSync(path.join(out, name)).equals(data),
      `${name} is byte for byte the same`,
    );
  }
}

async function toolsPackage(
  file,
  options,
  entries = Object.entries(files).map(([name, data]) => ({ name, data })),
) {
  await tools.makePackage(entries, file, { password: PASSWORD }, undefined, options);
  return file;
}

// The AES records of a package: for each local header, where its AES extra
// field and its data lie. Entries written with their sizes in a data
// descriptor are found through the central directory.
function aesEntries(zip) {
  const found = [];
  const end = zip.lastIndexOf(Buffer.from('PK\x05\x06', 'latin1'));
  let at = zip.readUInt32LE(end + 16);
  for (let i = zip.readUInt16LE(end + 10); i > 0; i--) {
    const nameSize = zip.readUInt16LE(at + 28);
    const local = zip.readUInt32LE(at + 42);
    const entry = {
      central: at,
      name: zip.toString('utf8', at + 46, at + 46 + nameSize),
      local,
      compressed: zip.readUInt32LE(at + 20),
    };
    const localName = zip.readUInt16LE(local + 26);
    const localExtra = zip.readUInt16LE(local + 28);
    for (
      let x = local + 30 + localName;
      x + 4 <= local + 30 + localName + localExtra;
      x += 4 + zip.readUInt16LE(x + 2)
    ) {
      if (zip.readUInt16LE(x) === 0x9901) entry.aesExtra = x;
    }
    entry.data = local + 30 + localName + localExtra;
    if (entry.aesExtra !== undefined) {
      entry.strength = zip[entry.aesExtra + 8];
      found.push(entry);
    }
    at += 46 + nameSize + zip.readUInt16LE(at + 30) + zip.readUInt16LE(at + 32);
  }
  return found;
}

test('AES packages that 7-Zip and bsdtar made are extracted byte for byte', async (t) => {
  for (const [name] of FIXTURES) {
    await t.test(name, () => {
      const out = path.join(freshFolder(), 'out');
      assert.equal(addon.u(path.join(FIXTURE_FOLDER, name), out, FIXTURE_PASSWORD), true);
      assertExtracted(out, fixtureFiles);
    });
  }
});

test('AES packages made here by other programs are extracted byte for byte', async (t) => {
  // [description, program and arguments given the package's path]
  const makers = [];
  for (const strength of ['AES128', 'AES192', 'AES256']) {
    makers.push([
      `7-Zip ${strength}, deflated`,
      (zip) => sevenZipCommand(zip, ['.'], { password: PASSWORD, encryption: strength }),
    ]);
    makers.push([
      `7-Zip ${strength}, stored`,
      (zip) =>
        sevenZipCommand(zip, ['.'], { password: PASSWORD, encryption: strength, stored: true }),
    ]);
  }
  for (const strength of ['aes128', 'aes256']) {
    makers.push([
      `bsdtar ${strength}`,
      (zip) => [
        'bsdtar',
        '--format',
        'zip',
        '--options',
        `zip:encryption=${strength}`,
        '--passphrase',
        PASSWORD,
        '-cf',
        zip,
        '.',
      ],
    ]);
  }
  for (const [description, command] of makers) {
    await t.test(description, (t) => {
      const { folder, source } = sourceFolder();
      const zip = path.join(folder, 'made.zip');
      const [program, ...args] = command(zip);
      const made = spawnSync(program, args, { cwd: source, encoding: 'utf8' });
      if (made.error) return t.skip(`${program} is not available here`);
      assert.equal(made.status, 0, made.stderr);
      assert.ok(aesEntries(fs.readFileSync(zip)).length >= 3, 'the file entries are AES entries');
      const out = path.join(folder, 'out');
      assert.equal(addon.u(zip, out, PASSWORD), true);
      assertExtracted(out);
    });
  }
});

test('the tools write every strength and version, stored and deflated, that u reads', async (t) => {
  for (const encryption of ['aes-128', 'aes-192', 'aes-256']) {
    for (const aesVersion of [1, 2]) {
      for (const method of ['store', 'deflate']) {
        await t.test(`${encryption} AE-${aesVersion} ${method}`, async () => {
          const folder = freshFolder();
          const zip = await toolsPackage(path.join(folder, 'p.zip'), {
            encryption,
            aesVersion,
            method,
          });
          const bytes = fs.readFileSync(zip);
          const entries = aesEntries(bytes);
          assert.equal(entries.length, 3);
          for (const entry of entries) {
            assert.equal(entry.strength, { 'aes-128': 1, 'aes-192': 2, 'aes-256': 3 }[encryption]);
            assert.equal(bytes.readUInt16LE(entry.aesExtra + 4), aesVersion);
            // AE-1 keeps the CRC-32 that AE-2 leaves out.
            assert.equal(
              bytes.readUInt32LE(entry.central + 16) === 0,
              aesVersion === 2,
              entry.name,
            );
          }
          const out = path.join(folder, 'out');
          assert.equal(addon.u(zip, out, PASSWORD), true);
          assertExtracted(out);
        });
      }
    }
  }
  await t.test('the CLI takes --encryption and --aes-version', () => {
    const { folder, source } = sourceFolder();
    const zip = path.join(folder, 'cli.zip');
    const cli = path.join(__dirname, '..', '..', 'tools', 'cli.js');
    const run = spawnSync(
      process.execPath,
      [
        cli,
        'make-package',
        '--password',
        PASSWORD,
        '--encryption',
        'aes-192',
        '--aes-version',
        '1',
        '--out',
        zip,
        source,
      ],
      { encoding: 'utf8' },
    );
    assert.equal(run.status, 0, run.stderr);
    const entries = aesEntries(fs.readFileSync(zip));
    assert.deepEqual(entries.map((e) => e.strength), [2, 2, 2]);
    const out = path.join(folder, 'out');
    assert.equal(addon.u(zip, out, PASSWORD), true);
    assertExtracted(out);
    const bad = spawnSync(
      process.execPath,
      [
        cli,
        'make-package',
        '--password',
        PASSWORD,
        '--encryption',
        'aes-512',
        '--out',
        zip,
        source,
      ],
      { encoding: 'utf8' },
    );
    assert.equal(bad.status, 2);
    assert.match(bad.stderr, /encryption must be one of/);
  });
  await t.test('bad options are refused', async () => {
    const file = path.join(freshFolder(), 'p.zip');
    await assert.rejects(
      toolsPackage(file, { encryption: 'aes' }),
      /encryption must be one of "zipcrypto", "aes-128", "aes-192", "aes-256"/,
    );
    await assert.rejects(
      toolsPackage(file, { encryption: 'aes-256', aesVersion: 3 }),
      /aesVersion must be 1 or 2/,
    );
  });
});

// zip.js directly: entries of all three kinds under one password, with data
// descriptors, in a zip64 package.
const AES_FIELD = Buffer.from([0x01, 0x99, 0x07, 0x00]);

test('a zip64 package that mixes AES, ZipCrypto and plain entries', async () => {
  const { ZipWriter, Uint8ArrayReader } = require('@zip.js/zip.js');
  const folder = freshFolder();
  const zip = path.join(folder, 'mixed.zip');
  const chunks = [];
  const writer = new ZipWriter(
    Writable.toWeb(new (require('node:stream').PassThrough)().on('data', (c) => chunks.push(c))),
    {
      useWebWorkers: false,
      zip64: true,
      dataDescriptor: true,
    },
  );
  const password = new TextEncoder().encode(PASSWORD);
  await writer.add('notes.txt', new Uint8ArrayReader(files['notes.txt']), {
    rawPassword: password,
    encryptionStrength: 3,
  });
  await writer.add('data/blob.bin', new Uint8ArrayReader(files['data/blob.bin']), {
    rawPassword: password,
    zipCrypto: true,
  });
  await writer.add('data/short.txt', new Uint8ArrayReader(files['data/short.txt']), {
    level: 0,
    rawPassword: password,
    encryptionStrength: 1,
  });
  await writer.add('plain.txt', new Uint8ArrayReader(Buffer.from('plain')));
  await writer.close();
  await new Promise((resolve) => setImmediate(resolve));
  fs.writeFileSync(zip, Buffer.concat(chunks));
  const out = path.join(folder, 'out');
  assert.equal(addon.u(zip, out, PASSWORD), true);
  assertExtracted(out, { ...files, 'plain.txt': Buffer.from('plain') });
  // The promise form reads them the same way.
  const again = path.join(folder, 'again');
  const report = await promises.extract(zip, again, PASSWORD);
  assert.deepEqual(report, {
    written: ['notes.txt', 'data/blob.bin', 'data/short.txt', 'plain.txt'],
    skipped: [],
  });
  assertExtracted(again, { ...files, 'plain.txt': Buffer.from('plain') });

  // The tools' AE-1 rewrite finds its way through zip64 records and data
  // descriptors: u then checks the CRC-32 that it wrote.
  const ae1 = path.join(folder, 'mixed-ae1.zip');
  fs.copyFileSync(zip, ae1);
  await markAesVersion1(ae1, (name) => crc32(files[name]));
  // Each AES field (local and central, two entries) now says version 1.
  const rewritten = fs.readFileSync(ae1);
  const versions = [];
  for (let at = rewritten.indexOf(AES_FIELD); at >= 0; at = rewritten.indexOf(AES_FIELD, at + 1))
    versions.push(rewritten.readUInt16LE(at + 4));
  assert.deepEqual(versions, [1, 1, 1, 1]);
  const third = path.join(folder, 'third');
  assert.equal(addon.u(ae1, third, PASSWORD), true);
  assertExtracted(third, { ...files, 'plain.txt': Buffer.from('plain') });
  await markAesVersion1(ae1, (name) => (crc32(files[name]) ^ 1) >>> 0);
  assert.throws(() => addon.u(ae1, path.join(folder, 'fourth'), PASSWORD), {
    message: "Error -105 openinginternal file 'notes.txt' in zip",
  });
});

// An AES-256 package of three entries (an earlier one, the one altered, a
// later one); each alteration fails the middle entry as any failed entry
// fails: the earlier entry stays written, an existing file of the failing
// entry's name keeps its bytes, no temporary file is left and the walk ends.
test('altered AES entries fail with codes of their own', async (t) => {
  const base = freshFolder();
  const entries = [
    { name: 'a-first.txt', data: Buffer.from('first\n') },
    { name: 'b-target.txt', data: files['notes.txt'] },
    { name: 'c-last.txt', data: Buffer.from('last\n') },
  ];
  const packages = {};
  for (const aesVersion of [1, 2]) {
    for (const method of ['store', 'deflate']) {
      packages[`${aesVersion}-${method}`] = fs.readFileSync(
        await toolsPackage(
          path.join(base, `${aesVersion}-${method}.zip`),
          { encryption: 'aes-256', aesVersion, method },
          entries,
        ),
      );
    }
  }
  // The library's codes are shown as unsigned numbers; the module's own
  // findings about the password and the authentication code in words.
  const words = { [-201]: 'Wrong password for', [-202]: 'Authentication failed for' };
  const opening = (code, name) =>
    `${words[code] ?? `Error ${code >>> 0} opening`} internal file '${name}' in zip`;

  // The verifier bytes that `password` gives for this entry's salt.
  const verifierFor = (zip, entry, password) =>
    crypto
      .pbkdf2Sync(password, zip.subarray(entry.data, entry.data + 16), 1000, 66, 'sha1')
      .subarray(64, 66);

  const cases = [
    // Under another password the first entry is the one that fails.
    [
      'a wrong password',
      { password: 'wrong', target: 'a-first.txt' },
      { code: 'ERR_ADDON_WRONG_PASSWORD', resultCode: -201 },
    ],
    [
      'no password',
      { password: '', target: 'a-first.txt' },
      { code: 'ERR_ADDON_ENTRY_OPEN', resultCode: -206 },
    ],
    [
      'a wrong password that passes the verifier',
      {
        password: 'wrong',
        target: 'a-first.txt',
        alter: (zip, entry) => verifierFor(zip, entry, 'wrong').copy(zip, entry.data + 16),
      },
      { code: 'ERR_ADDON_AUTHENTICATION_FAILED', resultCode: -202 },
    ],
    [
      'a flipped ciphertext bit',
      {
        alter: (zip, entry) => {
          zip[entry.data + 18 + 100] ^= 0x08;
        },
      },
      { code: 'ERR_ADDON_AUTHENTICATION_FAILED', resultCode: -202 },
    ],
    [
      'a flipped bit in the authentication code',
      {
        alter: (zip, entry) => {
          zip[entry.data + entry.compressed - 1] ^= 0x01;
        },
      },
      { code: 'ERR_ADDON_AUTHENTICATION_FAILED', resultCode: -202 },
    ],
    [
      'no room for salt, verifier and code',
      { alter: (zip, entry) => zip.writeUInt32LE(27, entry.central + 20) },
      { code: 'ERR_ADDON_ENTRY_OPEN', resultCode: -203 },
    ],
    [
      'an unknown strength',
      {
        alter: (zip, entry) => {
          zip[entry.aesExtra + 8] = 4;
        },
      },
      { code: 'ERR_ADDON_ENTRY_OPEN', resultCode: -204 },
    ],
    [
      'an unknown vendor version',
      { alter: (zip, entry) => zip.writeUInt16LE(3, entry.aesExtra + 4) },
      { code: 'ERR_ADDON_ENTRY_OPEN', resultCode: -205 },
    ],
    // Not AES entries: failing as every other unreadable method does.
    [
      'method 99 without the AES field',
      { alter: (zip, entry) => zip.writeUInt16LE(0x9999, entry.aesExtra) },
      { code: 'ERR_ADDON_ENTRY_OPEN', resultCode: -103 },
    ],
    [
      'method 99 with no local extra field at all',
      { alter: (zip, entry) => zip.writeUInt16LE(0, entry.local + 28) },
      { code: 'ERR_ADDON_ENTRY_OPEN', resultCode: -103 },
    ],
    [
      'an inner method other than stored and deflated',
      { alter: (zip, entry) => zip.writeUInt16LE(12, entry.aesExtra + 9) },
      { code: 'ERR_ADDON_ENTRY_OPEN', resultCode: -103 },
    ],
  ];
  for (const [kind, bytes] of Object.entries(packages)) {
    for (const [
      description,
      { password = PASSWORD, target = 'b-target.txt', alter },
      expected,
    ] of cases) {
      await t.test(`AE-${kind}: ${description}`, () => {
        const folder = freshFolder();
        const zip = Buffer.from(bytes);
        const entry = aesEntries(zip).find((e) => e.name === target);
        alter?.(zip, entry);
        const file = path.join(folder, 'p.zip');
        fs.writeFileSync(file, zip);
        const out = path.join(folder, 'out');
        fs.mkdirSync(out);
        fs.writeFileSync(path.join(out, target), 'old content');
        assert.throws(
          () => addon.u(file, out, password),
          (error) => {
            assert.ok(error instanceof TypeError);
            assert.equal(error.message, opening(expected.resultCode, target));
            assert.equal(error.code, expected.code);
            assert.equal(error.resultCode, expected.resultCode);
            return true;
          },
        );
        const written = tree(out);
        assert.equal(written[target], 'old content', 'the existing file keeps its bytes');
        assert.equal(written['c-last.txt'], undefined, 'the walk ended at the failed entry');
        if (target === 'b-target.txt') assert.equal(written['a-first.txt'], 'first\n');
        assert.deepEqual(temporaries(out), []);
      });
    }
  }

  await t.test('AE-1 keeps its CRC-32 check', () => {
    const folder = freshFolder();
    for (const kind of ['1-store', '1-deflate']) {
      const zip = Buffer.from(packages[kind]);
      const entry = aesEntries(zip).find((e) => e.name === 'b-target.txt');
      zip.writeUInt32LE(zip.readUInt32LE(entry.central + 16) ^ 1, entry.central + 16);
      const file = path.join(folder, `${kind}.zip`);
      fs.writeFileSync(file, zip);
      const out = path.join(folder, `out-${kind}`);
      assert.throws(() => addon.u(file, out, PASSWORD), {
        message: "Error -105 openinginternal file 'b-target.txt' in zip",
        code: 'ERR_ADDON_ENTRY_CHECK',
      });
      assert.equal(fs.existsSync(path.join(out, 'b-target.txt')), false);
      assert.deepEqual(temporaries(out), []);
    }
  });
});
