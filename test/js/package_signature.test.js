'use strict';

// Signed packages: made by the tools, checked by the test builds that carry
// verifying keys (support/signing.js), and by the build without keys, which
// extracts them as it always did. Every refusal leaves the target unmade.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { addon } = require('./support/module');
const { signingKey, keyedModule } = require('./support/signing');
const { scratchSpace, tree } = require('./support/extraction-helpers');
const { makeZip, makeZip64 } = require('./support/zip-fixture');
const tools = require('../../tools');
const promises = require('../../lib/promises');

const { freshFolder } = scratchSpace(test, 'signature');
const MISSING = {
  name: 'TypeError',
  message: 'Package signature missing',
  code: 'ERR_ADDON_SIGNATURE_MISSING',
};
const INVALID = {
  name: 'TypeError',
  message: 'Package signature does not verify',
  code: 'ERR_ADDON_SIGNATURE_INVALID',
};
const extractNative = (module) => module.i[Symbol.for('addon.extract')];

function pseudoRandom(size, seed) {
  const out = Buffer.alloc(size);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < size; i++) {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    out[i] = x >>> 24;
  }
  return out;
}

const small = [
  { name: 'a.txt', data: 'first entry' },
  { name: 'dir/b.txt', data: 'second entry, deflated'.repeat(4) },
];
const smallTree = {
  'a.txt': 'first entry',
  'dir/': null,
  'dir/b.txt': 'second entry, deflated'.repeat(4),
};

function packageFile(bytes) {
  const file = path.join(freshFolder(), 'package.zip');
  fs.writeFileSync(file, bytes);
  return file;
}

// u into a fresh target: the tree written, or the error with the target unmade.
function extracted(module, bytes, password = '') {
  const file = packageFile(bytes);
  const target = path.join(path.dirname(file), 'target');
  try {
    module.u(file, target, password);
  } catch (error) {
    assert.equal(fs.existsSync(target), false, `${error.message}: the target was made`);
    return error;
  }
  return tree(target);
}

function refused(module, bytes, expected) {
  const result = extracted(module, bytes);
  assert.ok(result instanceof Error, 'extracted');
  assert.equal(result.constructor.name, expected.name);
  assert.equal(result.message, expected.message);
  assert.equal(result.code, expected.code);
}

test('a build with four keys, the signer\'s last, extracts only what they signed', async (t) => {
  const keyed = keyedModule('keyed').addon;
  const unsigned = makeZip(small);
  const signed = tools.signPackage(unsigned, signingKey(4));

  await t.test('signed by the last key: u extracts it', () => {
    assert.deepEqual(extracted(keyed, signed), smallTree);
  });
  await t.test('signed by the first key as well', () => {
    assert.deepEqual(extracted(keyed, tools.signPackage(unsigned, signingKey(1))), smallTree);
  });
  await t.test('refused: cases of the format', () => {
    const appended = Buffer.concat([signed, Buffer.from('x')]);
    const cases = [
      ['unsigned', unsigned, MISSING],
      ['a key that is in no build', tools.signPackage(unsigned, signingKey(5)), INVALID],
      ['bytes after the comment', appended, INVALID],
      [
        'the signature of another package',
        Buffer.concat([
          unsigned.subarray(0, unsigned.length - 22),
          tools
            .signPackage(makeZip([{ name: 'a.txt', data: 'other' }]), signingKey(4))
            .subarray(-129),
        ]),
        INVALID,
      ],
    ];
    for (const [label, bytes, expected] of cases) {
      t.diagnostic(label);
      refused(keyed, bytes, expected);
    }
  });
  await t.test('every byte of a small signed package changed in turn is refused', () => {
    const file = packageFile(signed);
    const target = path.join(path.dirname(file), 'target');
    for (let at = 0; at < signed.length; at++) {
      const altered = Buffer.from(signed);
      altered[at] ^= 0x21;
      fs.writeFileSync(file, altered);
      assert.throws(() => keyed.u(file, target, ''), (error) => {
        assert.ok(
          [MISSING.message, INVALID.message].includes(error.message),
          `byte ${at}: ${error.message}`,
        );
        return true;
      });
      assert.equal(fs.existsSync(target), false, `byte ${at}: the target was made`);
    }
  });
  await t.test('e with the provided key, a zip64 package, a package over one piece', () => {
    const { PackagePasswordPart1, PackagePasswordPart2 } = require('./support/module').settings;
    const key = 'signature-key';
    keyed.i(() => key);
    const encrypted = tools.signPackage(
      makeZip(
        small.map((entry) => ({
          ...entry,
          password: PackagePasswordPart1 + PackagePasswordPart2 + key,
        })),
      ),
      signingKey(4),
    );
    const file = packageFile(encrypted);
    keyed.e(file, path.join(path.dirname(file), 'target'));
    assert.deepEqual(tree(path.join(path.dirname(file), 'target')), smallTree);

    const zip64 = tools.signPackage(
      makeZip64([{ name: 'z.bin', data: Buffer.from('zip64 entry'), method: 0 }], {
        zip64End: true,
      }),
      signingKey(4),
    );
    assert.deepEqual(extracted(keyed, zip64), { 'z.bin': 'zip64 entry' });

    // Three pieces of 4 MiB; a byte changed in the last one is refused too.
    const data = pseudoRandom(9 * 1024 * 1024, 7);
    const large = tools.signPackage(
      makeZip([{ name: 'large.bin', data, method: 0 }]),
      signingKey(4),
    );
    const result = extracted(keyed, large);
    assert.equal(Buffer.from(result['large.bin'], 'latin1').equals(data), true);
    const altered = Buffer.from(large);
    altered[large.length - 300] ^= 1;
    refused(keyed, altered, INVALID);
  });
  await t.test(
    "the promise forms' entry, on several threads, and requireSignature: false loosens nothing",
    () => {
      const data = pseudoRandom(6 * 1024 * 1024, 9);
      const file = packageFile(
        tools.signPackage(makeZip([{ name: 'a.bin', data }, ...small]), signingKey(4)),
      );
      const target = path.join(path.dirname(file), 'target');
      const report = extractNative(keyed)(file, target, '', { threads: 4 });
      assert.deepEqual(report.written, ['a.bin', 'a.txt', 'dir/b.txt']);
      assert.equal(fs.readFileSync(path.join(target, 'a.bin')).equals(data), true);
      const plain = packageFile(makeZip(small));
      assert.throws(
        () =>
          extractNative(keyed)(plain, path.join(path.dirname(plain), 'target'), '', {
            requireSignature: false,
            threads: 4,
          }),
        MISSING,
      );
      assert.equal(fs.existsSync(path.join(path.dirname(plain), 'target')), false);
    },
  );
});

test('signed AES and ZipCrypto packages from makePackage({ signWith })', async () => {
  const keyed = keyedModule('keyed').addon;
  for (const encryption of ['aes-256', 'zipcrypto']) {
    const folder = freshFolder();
    const file = path.join(folder, 'made.zip');
    await tools.makePackage(small, file, { password: 'made-secret' }, undefined, {
      encryption,
      signWith: signingKey(4),
    });
    assert.deepEqual(tools.verifyPackage(fs.readFileSync(file), keyedModule('keyed').keys), {
      signed: true,
      verified: true,
      key: 3,
    });
    keyed.u(file, path.join(folder, 'target'), 'made-secret');
    assert.deepEqual(tree(path.join(folder, 'target')), smallTree, encryption);
  }
});

test('a build whose keys do not require a signature', async (t) => {
  const optional = keyedModule('keyed-optional').addon;
  const unsigned = makeZip(small);
  await t.test('extracts unsigned and well-signed packages', () => {
    assert.deepEqual(extracted(optional, unsigned), smallTree);
    assert.deepEqual(extracted(optional, tools.signPackage(unsigned, signingKey(4))), smallTree);
  });
  await t.test('refuses a signature that does not verify', () => {
    refused(optional, tools.signPackage(unsigned, signingKey(1)), INVALID);
  });
  await t.test('requireSignature: true refuses an unsigned package', () => {
    const file = packageFile(unsigned);
    const target = path.join(path.dirname(file), 'target');
    assert.throws(
      () => extractNative(optional)(file, target, '', { requireSignature: true }),
      MISSING,
    );
    assert.equal(fs.existsSync(target), false);
    assert.throws(
      () => extractNative(optional)(file, target, '', { requireSignature: 'yes' }),
      /Wrong extraction option: requireSignature/,
    );
  });
});

test('the build without keys extracts signed packages as any other; extract may require a ' +
  'signature', async () => {
  const signed = tools.signPackage(makeZip(small), signingKey(4));
  assert.deepEqual(extracted(addon, signed), smallTree);
  const file = packageFile(makeZip(small));
  const target = path.join(path.dirname(file), 'target');
  await assert.rejects(promises.extract(file, target, '', { requireSignature: true }), MISSING);
  // No key verifies a signature in this build.
  await assert.rejects(
    promises.extract(packageFile(signed), target, '', { requireSignature: true }),
    INVALID,
  );
  assert.equal(fs.existsSync(target), false);
  addon.i(() => 'provided key');
  await assert.rejects(promises.extractWithKey(file, target, { requireSignature: true }), MISSING);
  await assert.rejects(promises.extract(file, target, '', { requireSignature: 1 }), {
    name: 'TypeError',
    code: 'ERR_INVALID_ARG_TYPE',
  });
  assert.deepEqual(await promises.extract(file, target, '', { requireSignature: false }), {
    written: ['a.txt', 'dir/b.txt'],
    skipped: [],
  });
});

test('an all-or-nothing extraction checks the signature before any staging folder is ' +
  'made', async () => {
  const file = packageFile(makeZip(small));
  const parent = path.dirname(file);
  for (const atomic of ['create', 'replace']) {
    const target = path.join(parent, `atomic-${atomic}`);
    if (atomic === 'replace') fs.mkdirSync(target);
    const before = fs.readdirSync(parent).sort();
    await assert.rejects(
      promises.extract(file, target, '', { requireSignature: true, atomic }),
      MISSING,
    );
    assert.deepEqual(
      fs.readdirSync(parent).sort(),
      before,
      `${atomic}: nothing made beside the target`,
    );
  }
  const target = path.join(parent, 'atomic-signed');
  const signed = packageFile(tools.signPackage(makeZip(small), signingKey(4)));
  await assert.rejects(
    promises.extract(signed, target, '', { requireSignature: true, atomic: 'create' }),
    INVALID,
  );
  assert.equal(fs.existsSync(target), false);
});

// A writer flips one byte of an entry's data back and forth in a loop while
// the package is extracted: every run either is refused or places the
// content that was signed.
test('a writer changing the package during u and extract never gets its bytes ' +
  'placed', async (t) => {
  const keyed = keyedModule('keyed').addon;
  const data = pseudoRandom(3 * 1024 * 1024, 11);
  const signed = tools.signPackage(makeZip([{ name: 'data.bin', data, method: 0 }]), signingKey(4));
  const file = packageFile(signed);
  const stop = new Int32Array(new SharedArrayBuffer(4));
  const writer = new Worker(
    `
    const fs = require('node:fs');
    const { workerData: { file, at, stop } } = require('node:worker_threads');
    const byte = Buffer.alloc(1);
    while (Atomics.load(stop, 0) === 0) {
      try {
        const fd = fs.openSync(file, 'r+');
        fs.readSync(fd, byte, 0, 1, at);
        byte[0] ^= 0x5a;
        fs.writeSync(fd, byte, 0, 1, at);
        fs.closeSync(fd);
      } catch {}
    }`,
    { eval: true, workerData: { file, at: 1024 * 1024 + 77, stop } },
  );
  const outcomes = { refused: 0, placed: 0 };
  try {
    for (let run = 0; run < 24; run++) {
      const target = path.join(path.dirname(file), `target-${run}`);
      try {
        if (run % 2) keyed.u(file, target, '');
        else extractNative(keyed)(file, target, '', { threads: 4 });
      } catch (error) {
        // The package may be shared with no writer on Windows: its open fails then.
        assert.ok(
          [INVALID.message, 'Error loading zip file!'].includes(error.message),
          error.message,
        );
        assert.equal(fs.existsSync(target), false);
        outcomes.refused++;
        continue;
      }
      assert.equal(
        fs.readFileSync(path.join(target, 'data.bin')).equals(data),
        true,
        `run ${run} placed altered content`,
      );
      outcomes.placed++;
    }
  } finally {
    Atomics.store(stop, 0, 1);
    await new Promise((resolve) => writer.once('exit', resolve));
  }
  t.diagnostic(`${outcomes.refused} refused, ${outcomes.placed} placed the signed content`);
  assert.equal(outcomes.refused + outcomes.placed, 24);
});

// A package over 64 MiB is copied into a private file: in the temporary
// folder, or in the target's parent folder when that cannot take it (here
// it does not exist).
test(
  'a package copied into a file, beside the target when the temporary folder is missing',
  { skip: process.platform === 'win32' && 'Windows takes its temporary folder from TMP and TEMP' },
  () => {
    const { spawnSync } = require('node:child_process');
    const data = pseudoRandom(65 * 1024 * 1024, 13);
    const file = packageFile(
      tools.signPackage(makeZip([{ name: 'big.bin', data, method: 0 }]), signingKey(4)),
    );
    const target = path.join(path.dirname(file), 'target');
    const child = spawnSync(
      process.execPath,
      [
        '-e',
        `require(${JSON.stringify(keyedModule('keyed').file)}).u(${JSON.stringify(file)}, ` +
          `${JSON.stringify(target)}, '')`,
      ],
      {
        env: { ...process.env, TMPDIR: path.join(path.dirname(file), 'no-such-folder') },
        encoding: 'utf8',
      },
    );
    assert.equal(child.status, 0, child.stderr);
    assert.equal(fs.readFileSync(path.join(target, 'big.bin')).equals(data), true);
  },
);
