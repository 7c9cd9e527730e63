'use strict';

// A writer that flips one ciphertext byte of an AES entry over and over
// while the package is extracted, from a process of its own (under Wine, a
// second Windows program). AES-CTR turns a flipped ciphertext byte into the
// same flip of the content, so a reader that authenticated one read of the
// ciphertext and decrypted another would place altered content as verified.
// Every run must end either in the authentication failure, with no file
// placed, or in the original content when the flip came too late; on
// Windows also in "Error loading zip file!" when the writer held the
// package open at that moment (the system shares no writing with a reader).

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { once } = require('node:events');
const { setImmediate } = require('node:timers/promises');
const { addon } = require('./support/module');
const { scratchSpace, temporaries } = require('./support/extraction-helpers');
const tools = require('../../tools');
const promises = require('../../lib/promises');
const { pseudoRandom } = require('./support/aes-fixtures');

const { freshFolder } = scratchSpace(test, 'aes-race');

const PASSWORD = 'race-secret';
// Each form runs until this many extractions met the flipped byte (it was
// there when the entry was authenticated), of at most RUNS extractions that
// opened the package. The flipper keeps no state for long: on Linux about
// half of the runs meet the flip, and a reader that authenticated one read
// and decrypted another would place altered content in about a quarter of
// them, which the fifty-odd runs would miss by a chance of under one in a
// million.
const MET = 25;
const RUNS = 200;
// Whole: read and authenticated in one read. Streamed: past the bound of
// the walk's whole entries at more than one thread (16 MiB), read in pieces.
const WHOLE_SIZE = 2 << 20;
const STREAMED_SIZE = (16 << 20) + 4096;

// Half text, half noise: deflates to something, and a flipped byte of its
// deflated form still often inflates.
function content(size) {
  const text = Buffer.from(
    Array.from({ length: size / 32 }, (_, i) => `row ${String(i).padStart(8, '0')} of rows\n`).join(
      '',
    ),
  );
  return Buffer.concat([text.subarray(0, size / 2), pseudoRandom(size - size / 2)]);
}

// Where the first entry's ciphertext lies (after its salt and verifier),
// from the central directory: the local header may leave the sizes to a
// data descriptor.
function ciphertextOf(zip) {
  const end = zip.lastIndexOf(Buffer.from('PK\x05\x06', 'latin1'));
  const central = zip.readUInt32LE(end + 16);
  const compressed = zip.readUInt32LE(central + 20);
  const local = zip.readUInt32LE(central + 42);
  const data = local + 30 + zip.readUInt16LE(local + 26) + zip.readUInt16LE(local + 28);
  return { start: data + 18, size: compressed - 18 - 10 };
}

async function startFlipper(file, offset) {
  const child = spawn(
    process.execPath,
    [path.join(__dirname, 'support', 'byte-flipper.js'), file, String(offset)],
    {
      stdio: ['ignore', 'pipe', 'inherit'],
    },
  );
  const [chunk] = await once(child.stdout, 'data');
  assert.match(String(chunk), /flipping/);
  return child;
}

async function stopFlipper(child) {
  const exited = once(child, 'exit');
  child.kill();
  await exited;
}

const forms = [];
for (const aesVersion of [1, 2]) {
  for (const method of ['store', 'deflate']) {
    forms.push({ aesVersion, method, size: WHOLE_SIZE, threads: 1 });
    forms.push({ aesVersion, method, size: STREAMED_SIZE, threads: 4 });
  }
}

// The forms race side by side, each against a writer of its own.
test(
  'a byte flipped while the package is read never reaches a placed file',
  { timeout: 600_000, concurrency: true },
  async (t) => {
    const settings = promises.configure();
    t.after(() => promises.configure(settings));
    promises.configure({ maxWorkers: forms.length, extractThreads: 4 });
    const sources = new Map([WHOLE_SIZE, STREAMED_SIZE].map((size) => [size, content(size)]));
    await Promise.all(
      forms.map((form) => {
        const { aesVersion, method, size, threads } = form;
        return t.test(
          `AE-${aesVersion} ${method === 'store' ? 'stored' : 'deflated'}, ` +
            `${size === WHOLE_SIZE ? 'whole (u)' : `streamed (extract, ${threads} threads)`}`,
          async () => {
            const data = sources.get(size);
            const folder = freshFolder();
            const file = path.join(folder, 'p.zip');
            await tools.makePackage(
              [{ name: 'entry.bin', data }],
              file,
              { password: PASSWORD },
              undefined,
              { encryption: 'aes-256', aesVersion, method },
            );
            const ciphertext = ciphertextOf(fs.readFileSync(file));
            const flipper = await startFlipper(
              file,
              ciphertext.start + Math.floor(ciphertext.size / 2),
            );
            const outcomes = { refused: 0, original: 0, held: 0 };
            try {
              // Until MET runs met the flip, of at most RUNS extractions that
              // opened the package (on Windows, the writer may hold it at the
              // moment another one tries).
              for (
                let run = 0;
                outcomes.refused < MET && outcomes.refused + outcomes.original < RUNS;
                run++
              ) {
                assert.ok(
                  run < 20 * RUNS,
                  `the package opened in ${outcomes.refused + outcomes.original} of ${run} runs`,
                );
                const out = path.join(folder, `out-${run}`);
                try {
                  if (threads === 1) {
                    await setImmediate(); // the other forms' calls are answered in between
                    addon.u(file, out, PASSWORD);
                  } else {
                    await promises.extract(file, out, PASSWORD);
                  }
                  assert.ok(
                    fs.readFileSync(path.join(out, 'entry.bin')).equals(data),
                    `run ${run}: the placed file holds the original content`,
                  );
                  outcomes.original++;
                } catch (error) {
                  // u's code, and the promise form's finer one for the same refusal.
                  if (
                    process.platform === 'win32' &&
                    ['ERR_ADDON_PACKAGE_OPEN', 'ERR_ADDON_PACKAGE_UNREADABLE'].includes(error.code)
                  ) {
                    outcomes.held++;
                  } else {
                    if (error.code !== 'ERR_ADDON_AUTHENTICATION_FAILED') throw error;
                    assert.equal(error.resultCode, -202);
                    assert.equal(
                      fs.existsSync(path.join(out, 'entry.bin')),
                      false,
                      `run ${run}: nothing placed`,
                    );
                    outcomes.refused++;
                  }
                }
                assert.deepEqual(temporaries(out), []);
                fs.rmSync(out, { recursive: true, force: true });
              }
            } finally {
              await stopFlipper(flipper);
            }
            t.diagnostic(`${JSON.stringify(form)}: ${JSON.stringify(outcomes)}`);
            // The writer really raced the reads: some runs met the flipped byte.
            assert.ok(outcomes.refused > 0, `the flips were met (${JSON.stringify(outcomes)})`);
          },
        );
      }),
    );
  },
);
