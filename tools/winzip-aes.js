// WinZip AES in the tools' packages: the options that choose it and, for
// version 1 (AE-1), the headers that zip.js writes as version 2 turned into
// version 1. The two differ only there: AE-1 keeps the plain data's CRC-32
// in the headers and says 1 in its AES extra field; AE-2 stores no CRC, so
// that the CRC of a short entry tells nothing about its content. The
// ciphertext and its authentication code are the same.
'use strict';

const fs = require('node:fs');
const fsp = require('node:fs/promises');
const zlib = require('node:zlib');

const ENCRYPTIONS = { zipcrypto: 0, 'aes-128': 1, 'aes-192': 2, 'aes-256': 3 };
const AES_VERSIONS = [1, 2];
const AES_EXTRA = 0x9901;
const ZIP64_EXTRA = 0x0001;

// The zip.js options for entries under `encryption` ('zipcrypto' or
// 'aes-N'); null when the value is none of them.
function encryptionOptions(encryption, password) {
  if (!Object.hasOwn(ENCRYPTIONS, encryption)) return null;
  const strength = ENCRYPTIONS[encryption];
  return strength === 0
    ? { zipCrypto: true, rawPassword: password }
    : { encryptionStrength: strength, rawPassword: password };
}

const CRC_TABLE = (() => {
  const table = new Int32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c;
  }
  return table;
})();

// zlib.crc32 where this Node.js has it (20.15 and later).
function crc32(bytes, crc = 0) {
  if (typeof zlib.crc32 === 'function') return zlib.crc32(bytes, crc);
  let c = ~crc;
  for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return ~c >>> 0;
}

async function fileCrc32(file) {
  let crc = 0;
  for await (const chunk of fs.createReadStream(file)) crc = crc32(chunk, crc);
  return crc;
}

// The (id, offset of its data) of each record of an extra field.
function* extraRecords(buf, start, size) {
  for (let at = start; at + 4 <= start + size; ) {
    const id = buf.readUInt16LE(at);
    const length = buf.readUInt16LE(at + 2);
    if (at + 4 + length > start + size) return;
    yield { id, data: at + 4, length };
    at += 4 + length;
  }
}

function setAesVersion1(buf, extraStart, extraSize) {
  for (const record of extraRecords(buf, extraStart, extraSize)) {
    if (record.id === AES_EXTRA && record.length >= 7) {
      buf.writeUInt16LE(1, record.data);
      return true;
    }
  }
  return false;
}

// Rewrites the AES entries of the package in `file` as version 1, with the
// CRC-32 that `crcOf(name)` gives for each one's plain data.
async function markAesVersion1(file, crcOf) {
  const buf = await fsp.readFile(file);
  const end = buf.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  if (end < 0) throw new Error('no end of central directory record');
  let count = buf.readUInt16LE(end + 10);
  let at = buf.readUInt32LE(end + 16);
  if (count === 0xffff || at === 0xffffffff) {
    const locator = end - 20;
    if (buf.readUInt32LE(locator) === 0x07064b50) {
      const zip64End = Number(buf.readBigUInt64LE(locator + 8));
      count = Number(buf.readBigUInt64LE(zip64End + 32));
      at = Number(buf.readBigUInt64LE(zip64End + 48));
    }
  }
  for (let i = 0; i < count; i++) {
    if (buf.readUInt32LE(at) !== 0x02014b50)
      throw new Error('a central directory record is damaged');
    const flags = buf.readUInt16LE(at + 8);
    const nameSize = buf.readUInt16LE(at + 28);
    const extraSize = buf.readUInt16LE(at + 30);
    const commentSize = buf.readUInt16LE(at + 32);
    const name = buf.toString('utf8', at + 46, at + 46 + nameSize);
    const extraStart = at + 46 + nameSize;
    if (setAesVersion1(buf, extraStart, extraSize)) {
      let compressed = buf.readUInt32LE(at + 20);
      let local = buf.readUInt32LE(at + 42);
      for (const record of extraRecords(buf, extraStart, extraSize)) {
        if (record.id !== ZIP64_EXTRA) continue;
        // Present in this order, each only when its 32-bit field is full.
        let field = record.data;
        if (buf.readUInt32LE(at + 24) === 0xffffffff) field += 8;
        if (compressed === 0xffffffff) {
          compressed = Number(buf.readBigUInt64LE(field));
          field += 8;
        }
        if (local === 0xffffffff) local = Number(buf.readBigUInt64LE(field));
      }
      const crc = (await crcOf(name)) >>> 0;
      buf.writeUInt32LE(crc, at + 16);
      buf.writeUInt32LE(crc, local + 14);
      const localName = buf.readUInt16LE(local + 26);
      const localExtra = buf.readUInt16LE(local + 28);
      setAesVersion1(buf, local + 30 + localName, localExtra);
      if (flags & 8) {
        const descriptor = local + 30 + localName + localExtra + compressed;
        buf.writeUInt32LE(
          crc,
          buf.readUInt32LE(descriptor) === 0x08074b50 ? descriptor + 4 : descriptor,
        );
      }
    }
    at += 46 + nameSize + extraSize + commentSize;
  }
  await fsp.writeFile(file, buf);
}

module.exports = {
  ENCRYPTIONS,
  AES_VERSIONS,
  encryptionOptions,
  markAesVersion1,
  crc32,
  fileCrc32,
};
