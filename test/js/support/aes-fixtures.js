// Committed WinZip AES packages made by 7-Zip and bsdtar, for the suites
// that run where neither program does (the Windows build under Wine).
//
//   node test/js/support/aes-fixtures.js     makes them again (needs 7zz and bsdtar)
//
// Each holds the files of `fixtureFiles` under FIXTURE_PASSWORD.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { sevenZipCommand } = require('./zip-fixture');

const FIXTURE_FOLDER = path.join(__dirname, '..', 'fixtures', 'aes');
const FIXTURE_PASSWORD = 'aes-fixture';

function pseudoRandom(size, seed = 0x12345678) {
  const out = Buffer.alloc(size);
  let x = seed;
  for (let i = 0; i < size; i++) {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    out[i] = x >>> 24;
  }
  return out;
}

// Text that deflates, bytes that don't, and a short entry in a folder.
const fixtureFiles = {
  'notes.txt': Buffer.from(
    Array.from({ length: 120 }, (_, i) => `line ${i} of the notes\n`).join(''),
  ),
  'data/blob.bin': pseudoRandom(5000),
  'data/short.txt': Buffer.from('short'),
};

// [file name, program and arguments given the package's path]
const FIXTURES = [
  [
    '7z-aes128-deflated.zip',
    (zip) => sevenZipCommand(zip, ['.'], { password: FIXTURE_PASSWORD, encryption: 'AES128' }),
  ],
  [
    '7z-aes192-stored.zip',
    (zip) =>
      sevenZipCommand(zip, ['.'], {
        password: FIXTURE_PASSWORD,
        encryption: 'AES192',
        stored: true,
      }),
  ],
  [
    '7z-aes256-deflated.zip',
    (zip) => sevenZipCommand(zip, ['.'], { password: FIXTURE_PASSWORD, encryption: 'AES256' }),
  ],
  [
    'bsdtar-aes128.zip',
    (zip) => [
      'bsdtar',
      '--format',
      'zip',
      '--options',
      'zip:encryption=aes128',
      '--passphrase',
      FIXTURE_PASSWORD,
      '-cf',
      zip,
      '.',
    ],
  ],
  [
    'bsdtar-aes256.zip',
    (zip) => [
      'bsdtar',
      '--format',
      'zip',
      '--options',
      'zip:encryption=aes256',
      '--passphrase',
      FIXTURE_PASSWORD,
      '-cf',
      zip,
      '.',
    ],
  ],
];

function writeFiles(folder, files) {
  for (const [name, data] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(folder, name)), { recursive: true });
    fs.writeFileSync(path.join(folder, name), data);
  }
}

function makeFixtures() {
  const source = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-aes-fixtures-'));
  try {
    writeFiles(source, fixtureFiles);
    fs.mkdirSync(FIXTURE_FOLDER, { recursive: true });
    for (const [name, command] of FIXTURES) {
      const zip = path.join(FIXTURE_FOLDER, name);
      fs.rmSync(zip, { force: true });
      const [program, ...args] = command(zip);
      const made = spawnSync(program, args, { cwd: source, encoding: 'utf8' });
      if (made.status !== 0) throw new Error(`${program} failed: ${made.stderr || made.error}`);
      console.log(path.relative(process.cwd(), zip));
    }
  } finally {
    fs.rmSync(source, { recursive: true, force: true });
  }
}

module.exports = {
  FIXTURE_FOLDER,
  FIXTURE_PASSWORD,
  FIXTURES,
  fixtureFiles,
  pseudoRandom,
  writeFiles,
};

if (require.main === module) makeFixtures();
