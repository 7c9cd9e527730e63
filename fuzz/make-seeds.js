#!/usr/bin/env node
// Writes the seed inputs of the fuzz targets into <folder>/<target>/: ZIP
// packages made by zip (plain, stored, zip64, encrypted with the fuzz
// target's password and with another one; WinZip AES ones by 7-Zip and
// bsdtar; the same signed, for the extraction target with verifying keys)
// and by Python's zipfile (hostile
// names, names of the links that the extraction target puts in its target
// folder, zip64 records, entries that share their data), payload bodies made
// with zlib and the development scramble table, and texts for the JSON writer
// and Base64, and raw DEFLATE streams for the inflater comparison. Nothing
// here is committed as binary: every seed is made anew.
//
//   node fuzz/make-seeds.js <folder>
'use strict';

const { execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');

const root = path.resolve(__dirname, '..');
const output = path.resolve(process.argv[2] || path.join(root, 'build', 'fuzz', 'seeds'));

// The extraction target reads every package with this password.
const PASSWORD = 'fuzz-password';
// The payload target decodes under the development settings' table.
const settings = JSON.parse(fs.readFileSync(path.join(root, 'settings', 'default.json'), 'utf8'));
const table = Buffer.from(settings.PayloadScrambleTable, 'hex');

// A repeatable stream of bytes, so that the seeds are the same on every run.
function bytesOf(label, length) {
  const chunks = [];
  for (let n = 0; chunks.length * 32 < length; n++) {
    chunks.push(crypto.createHash('sha256').update(`${label}:${n}`).digest());
  }
  return Buffer.concat(chunks).subarray(0, length);
}

function writeSeeds(target, seeds) {
  const folder = path.join(output, target);
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder, { recursive: true });
  for (const [name, bytes] of Object.entries(seeds))
    fs.writeFileSync(path.join(folder, name), bytes);
  return Object.keys(seeds).length;
}

function payloadSeeds() {
  const scramble = (stream) => {
    const body = Buffer.from(stream);
    for (let i = 0; i < body.length; i++) body[i] ^= table[i % 255];
    return body;
  };
  const text = Buffer.from('{"items":[1,2,3],"name":"payload"}\n'.repeat(40));
  const deflated = zlib.deflateRawSync(text);
  const lines = Buffer.from(Array.from({ length: 9000 }, (_, i) => `line ${i % 300}\n`).join(''));
  return {
    'empty': scramble(Buffer.alloc(0)),
    'hello': scramble(zlib.deflateRawSync(Buffer.from('hello'))),
    'text': scramble(deflated),
    'text-stored': scramble(zlib.deflateRawSync(text, { level: 0 })),
    'text-fixed': scramble(zlib.deflateRawSync(text, { strategy: zlib.constants.Z_FIXED })),
    'zero-bytes': scramble(zlib.deflateRawSync(Buffer.from('a\0b\0\0c'))),
    // Several passes of output, and then more than the target's limit.
    'many-passes': scramble(zlib.deflateRawSync(lines)),
    'past-the-limit': scramble(zlib.deflateRawSync(Buffer.alloc(400000, 'x'))),
    'cut-short': scramble(deflated.subarray(0, deflated.length >> 1)),
    'corrupt': scramble(Buffer.concat([Buffer.from([0xff]), deflated.subarray(1)])),
    'trailing-bytes': scramble(Buffer.concat([deflated, Buffer.from('after the end')])),
    'unscrambled': deflated,
  };
}

// Raw DEFLATE streams for the inflater comparison, each behind its two
// control bytes (output room and flush mode, input slice): small pieces, and
// large ones where the fast copy paths run.
function inflateSeeds() {
  const text = Buffer.from('{"items":[1,2,3],"name":"payload"}\n'.repeat(400));
  const mixed = Buffer.concat([text, bytesOf('inflate', 20000), text]);
  const deflated = zlib.deflateRawSync(mixed);
  const seed = (control, stream) => Buffer.concat([Buffer.from(control), stream]);
  return {
    'empty': seed([0, 0], Buffer.alloc(0)),
    'large-pieces': seed([0xfe, 0xff], deflated),
    'small-pieces-sync': seed([1, 0], deflated),
    'stored': seed([0x41, 3], zlib.deflateRawSync(text, { level: 0 })),
    'fixed': seed([0x80, 9], zlib.deflateRawSync(text, { strategy: zlib.constants.Z_FIXED })),
    'long-matches': seed([0x20, 40], zlib.deflateRawSync(Buffer.alloc(100000, 'ab'))),
    'cut-short': seed([0x10, 7], deflated.subarray(0, deflated.length >> 1)),
    'corrupt': seed([0x33, 2], Buffer.concat([Buffer.from([0xff]), deflated.subarray(1)])),
    'short-garbage': seed([0x90, 0xff], Buffer.from([0x63, 0x00, 0x82, 0x00, 0x00])),
    'trailing-bytes': seed([0x70, 1], Buffer.concat([deflated, Buffer.from('after the end')])),
  };
}

function base64Seeds() {
  const seeds = {};
  for (const text of ['', 'f', 'fo', 'foo', 'foob', 'fooba', 'foobar'])
    seeds[`text-${text.length}`] = text;
  seeds['all-bytes'] = Buffer.from(Array.from({ length: 256 }, (_, i) => i));
  seeds['long'] = bytesOf('base64', 3000);
  return seeds;
}

function jsonSeeds() {
  // Any bytes describe a record; these lean towards members with text.
  const seeds = {
    'token-like': Buffer.from('\x05url\x00https://api.example.test/v1/items?id=7\x03fl\x03\x02lc\xff'),
    'escapes': Buffer.from('\x02key"\\\x00\x00"\\/\b\f\n\r\t\x01\x1f\x7f'),
    'utf8': Buffer.from('\x04ключ\x00значение €\x00\xc3\x28 \xf0\x9f\x98\x80'),
  };
  for (const length of [8, 64, 300, 1200])
    seeds[`bytes-${length}`] = bytesOf(`json${length}`, length);
  return seeds;
}

// --- packages -------------------------------------------------------------

function run(command, args, cwd) {
  execFileSync(command, args, { cwd, stdio: ['ignore', 'ignore', 'inherit'] });
}

function packageSeeds(scratch) {
  const tree = path.join(scratch, 'tree');
  fs.mkdirSync(path.join(tree, 'sub', 'deeper'), { recursive: true });
  fs.mkdirSync(path.join(tree, 'empty-folder'));
  fs.writeFileSync(path.join(tree, 'a.txt'), 'first file\n');
  fs.writeFileSync(path.join(tree, 'empty.txt'), '');
  fs.writeFileSync(path.join(tree, 'sub', 'b.txt'), 'second file\n'.repeat(50));
  fs.writeFileSync(path.join(tree, 'sub', 'deeper', 'c.bin'), bytesOf('c.bin', 700));

  const seeds = {};
  const zip = (name, args) => {
    const file = path.join(scratch, `${name}.zip`);
    run('zip', ['-q', '-X', '-r', ...args, file, '.'], tree);
    seeds[name] = fs.readFileSync(file);
  };
  zip('zip-deflated', []);
  zip('zip-stored', ['-0']);
  zip('zip-zip64', ['-fz']);
  zip('zip-encrypted', ['-P', PASSWORD]);
  zip('zip-encrypted-stored', ['-0', '-P', PASSWORD]);
  zip('zip-other-password', ['-P', 'not-the-password']);
  seeds['zip-cut-short'] = seeds['zip-deflated'].subarray(0, seeds['zip-deflated'].length >> 1);

  // WinZip AES: 7-Zip writes AE-2, bsdtar AE-1.
  const aes = (name, program, args) => {
    const file = path.join(scratch, `${name}.zip`);
    run(
      program,
      program === '7zz'
        ? ['a', '-tzip', '-bd', '-bso0', ...args, file, '.']
        : [...args, '-cf', file, '.'],
      tree,
    );
    seeds[name] = fs.readFileSync(file);
  };
  aes('7z-aes256', '7zz', [`-p${PASSWORD}`, '-mem=AES256']);
  aes('7z-aes128-stored', '7zz', [`-p${PASSWORD}`, '-mem=AES128', '-mx=0']);
  aes('7z-aes192-other-password', '7zz', ['-pnot-the-password', '-mem=AES192']);
  aes('bsdtar-aes128', 'bsdtar', [
    '--format',
    'zip',
    '--options',
    'zip:encryption=aes128',
    '--passphrase',
    PASSWORD,
  ]);

  // Python's zipfile writes names that zip would not: each becomes a
  // package of its own, and all of them go into one more.
  const script = `
import io, struct, sys, warnings, zipfile
warnings.simplefilter('ignore')
out = sys.argv[1]
names = ['../escape.txt', '../../escape2.txt', '/absolute.txt', 'a/../../up.txt',
         'x\\\\..\\\\..\\\\back.txt', 'C:drive.txt', 'win\\\\folder\\\\file.txt',
         'a..b/ok.txt', '..a/ok.txt', 'same.txt', 'same.txt', 'folder/', 'ZZ@/z.txt',
         'link/pwned.txt', 'link/', 'filelink', 'hardlink', 'link', 'link/../../x.txt']
def save(name, data):
    with open(out + '/' + name, 'wb') as f:
        f.write(data)
def package(entries, method=zipfile.ZIP_DEFLATED, zip64=False):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, 'w', method) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name)
            info.compress_type = method
            with z.open(info, 'w', force_zip64=zip64) as f:
                f.write(data)
    # zipfile cuts names at a zero byte, so the zero goes in afterwards.
    return buffer.getvalue().replace(b'ZZ@', b'..\\0')
for i, name in enumerate(names):
    save('python-name-%d' % i, package([(name, b'hostile name %d\\n' % i)]))
save('python-all-names', package([(n, b'entry %d\\n' % i) for i, n in enumerate(names)]))
save('python-stored', package([('s.txt', b'stored\\n' * 20)], zipfile.ZIP_STORED))
save('python-zip64', package([('big.txt', b'zip64 records\\n' * 30)], zip64=True))
# Entries that share one stream: every central record points at the same
# local header, under names of their own.
data = package([('shared.txt', b'shared data ' * 2000)])
end = data.rfind(b'PK\\x05\\x06')
size, offset = struct.unpack('<II', data[end + 12:end + 20])
record = data[offset:offset + 46]
names = [b'shared-%02d.txt' % i for i in range(20)]
records = b''.join(record[:28] + struct.pack('<H', len(n)) + record[30:46] + n for n in names)
tail = struct.pack('<4s4H2IH', b'PK\\x05\\x06', 0, 0, len(names), len(names), len(records),
                   offset, 0)
save('python-overlapping', data[:offset] + records + tail)
`;
  const pythonOut = path.join(scratch, 'python');
  fs.mkdirSync(pythonOut);
  execFileSync('python3', ['-c', script, pythonOut], { stdio: ['ignore', 'inherit', 'inherit'] });
  for (const name of fs.readdirSync(pythonOut))
    seeds[name] = fs.readFileSync(path.join(pythonOut, name));
  return seeds;
}

// The same packages signed (the comment of each one's end record replaced)
// with the key that signs for the test builds (test/js/support/signing.js:
// key 4, the last of the "keyed" build's keys), and one signed by a key in no
// build, for the extraction target built with those keys.
function signedSeeds(packages) {
  const { signPackage } = require('../tools/package-signature').bind(Error);
  const keyOf = (n) => {
    const seed = crypto.createHash('sha256').update(`addon test signing key ${n}`).digest();
    const der = Buffer.concat([Buffer.from('302e020100300506032b657004220420', 'hex'), seed]);
    return crypto.createPrivateKey({ key: der, format: 'der', type: 'pkcs8' });
  };
  const seeds = {};
  for (const [name, bytes] of Object.entries(packages)) {
    try {
      seeds[`signed-${name}`] = signPackage(bytes, keyOf(4));
    } catch {
      // A package that does not end with its end record stays unsigned.
    }
  }
  const [first] = Object.keys(seeds);
  if (first) seeds[`other-key-${first.slice(7)}`] = signPackage(packages[first.slice(7)], keyOf(5));
  return seeds;
}

function main() {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-seeds-'));
  try {
    // The extraction target's two modes start from the same packages.
    const packages = packageSeeds(scratch);
    const signed = signedSeeds(packages);
    const counts = {
      payload_decoder: writeSeeds('payload_decoder', payloadSeeds()),
      inflate_differential: writeSeeds('inflate_differential', inflateSeeds()),
      extract_archive: writeSeeds('extract_archive', { ...packages, ...signed }),
      extract_archive_memory: writeSeeds('extract_archive_memory', packages),
      extract_archive_signed: writeSeeds('extract_archive_signed', { ...packages, ...signed }),
      json_text: writeSeeds('json_text', jsonSeeds()),
      base64: writeSeeds('base64', base64Seeds()),
    };
    const summary = Object.entries(counts).map(([target, count]) => `${target} ${count}`);
    console.log(`Seeds in ${path.relative(process.cwd(), output) || '.'}: ${summary.join(', ')}`);
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

main();
