#!/usr/bin/env node
// Writes a PE file's checksum field, computed over its content as Windows'
// image loader and CheckSumMappedFile compute it:
//
//   node scripts/win32/pe-checksum.js FILE [--check]
//
//   --check  writes nothing: exit 0 when the field holds the file's checksum,
//            else 1 with a line saying what it holds and what it should
//
// The sum of the file's 16-bit little-endian words, the checksum field taken
// as zero, each carry folded back into the low 16 bits, plus the file's
// length. GNU ld leaves the field zero; this fills it from the bytes alone,
// so the same content always carries the same checksum.
'use strict';

const fs = require('node:fs');

/** Offset of the optional header's CheckSum field. */
function checksumOffset(bytes) {
  if (bytes.length < 0x40 || bytes.readUInt16LE(0) !== 0x5a4d) throw new Error('not an MZ file');
  const pe = bytes.readUInt32LE(0x3c);
  if (pe + 24 + 68 > bytes.length || bytes.readUInt32LE(pe) !== 0x4550)
    throw new Error('no PE signature');
  return pe + 24 + 64;
}

/** The PE checksum of `bytes`, whatever its CheckSum field holds now. */
function peChecksum(bytes) {
  const field = checksumOffset(bytes);
  let sum = 0;
  for (let i = 0; i < bytes.length; i += 2) {
    if (i === field || i === field + 2) continue;
    sum += i + 1 < bytes.length ? bytes.readUInt16LE(i) : bytes[i];
    sum = (sum & 0xffff) + (sum >>> 16);
  }
  sum = (sum & 0xffff) + (sum >>> 16);
  return (sum + bytes.length) >>> 0;
}

function main() {
  const [file, ...options] = process.argv.slice(2);
  if (!file || options.some((o) => o !== '--check')) {
    process.stderr.write('usage: pe-checksum.js FILE [--check]\n');
    process.exit(2);
  }
  const bytes = fs.readFileSync(file);
  let expected;
  try {
    expected = peChecksum(bytes);
  } catch (error) {
    process.stderr.write(`${file}: ${error.message}\n`);
    process.exit(1);
  }
  const field = checksumOffset(bytes);
  if (options.includes('--check')) {
    const held = bytes.readUInt32LE(field);
    if (held === expected) return;
    process.stderr.write(
      `${file}: checksum field 0x${held.toString(16)}, ` +
        `content's checksum 0x${expected.toString(16)}\n`,
    );
    process.exit(1);
  }
  bytes.writeUInt32LE(expected, field);
  fs.writeFileSync(file, bytes);
}

module.exports = { peChecksum, checksumOffset };

if (require.main === module) main();
