// Writes ZIP packages for tests and benchmarks: stored, deflated or
// otherwise-marked entries, optionally under traditional PKWARE encryption
// (ZipCrypto), with the sizes, CRC and DOS time of each entry under control.
// Encryption headers come from a seeded generator, so a package's bytes
// depend only on its description.
'use strict';

const zlib = require('node:zlib');

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(data) {
  let crc = 0xffffffff;
  for (let i = 0; i < data.length; i++) crc = CRC_TABLE[(crc ^ data[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

const crcOf = typeof zlib.crc32 === 'function' ? (data) => zlib.crc32(data) >>> 0 : crc32;

/** The MS-DOS date (high 16 bits) and time (low 16 bits) of a local calendar time. */
function dosDateTime(year, month, day, hour = 0, minute = 0, second = 0) {
  const date = ((year - 1980) << 9) | (month << 5) | day;
  const time = (hour << 11) | (minute << 5) | (second >> 1);
  return ((date << 16) | time) >>> 0;
}

const DEFAULT_TIME = dosDateTime(2021, 3, 4, 5, 6, 8);

// The cipher's keys after the password, and the step that stirs in one plain byte.
function zipCryptoKeys(password) {
  const keys = new Uint32Array([305419896, 591751049, 878082192]);
  const update = (byte) => {
    keys[0] = CRC_TABLE[(keys[0] ^ byte) & 0xff] ^ (keys[0] >>> 8);
    keys[1] = (Math.imul(keys[1] + (keys[0] & 0xff), 134775813) + 1) >>> 0;
    keys[2] = CRC_TABLE[(keys[2] ^ (keys[1] >>> 24)) & 0xff] ^ (keys[2] >>> 8);
  };
  for (const byte of Buffer.from(password, 'utf8')) update(byte);
  return { keys, update };
}

/** The 12 bytes of an encryption header decrypted under `password`. */
function zipCryptoDecryptHeader(password, header) {
  const { keys, update } = zipCryptoKeys(password);
  const out = Buffer.alloc(12);
  for (let i = 0; i < 12; i++) {
    const temp = (keys[2] & 0xffff) | 2;
    out[i] = header[i] ^ ((Math.imul(temp, temp ^ 1) >>> 8) & 0xff);
    update(out[i]);
  }
  return out;
}

// Encrypts header and data in one pass with keys derived from the password.
function zipCryptoEncrypt(password, plain, checkByte, seed) {
  const { keys, update } = zipCryptoKeys(password);

  const out = Buffer.alloc(12 + plain.length);
  let state = seed >>> 0 || 1;
  for (let i = 0; i < 11; i++) {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    out[i] = state >>> 16;
  }
  out[11] = checkByte;
  plain.copy(out, 12);
  for (let i = 0; i < out.length; i++) {
    const temp = (keys[2] & 0xffff) | 2;
    const plainByte = out[i];
    out[i] = plainByte ^ ((Math.imul(temp, temp ^ 1) >>> 8) & 0xff);
    update(plainByte);
  }
  return out;
}

/**
 * @typedef {object} FixtureEntry
 * @property {string|Buffer} name     stored name (a string is written as UTF-8)
 * @property {string|Buffer} [data]   content (default empty)
 * @property {number} [method]        0 stored, 8 deflated (default), any other number is
 *                                    written as given with the data stored
 * @property {string} [password]      encrypt with ZipCrypto
 * @property {number} [dosDateTime]   MS-DOS date-time (default 2021-03-04 05:06:08)
 * @property {number} [crc]           CRC written in place of the data's own
 */

/** @param {FixtureEntry[]} entries @returns {Buffer} the package */
function makeZip(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  entries.forEach((entry, index) => {
    const name = Buffer.isBuffer(entry.name) ? entry.name : Buffer.from(entry.name, 'utf8');
    const data = Buffer.isBuffer(entry.data) ? entry.data : Buffer.from(entry.data ?? '', 'utf8');
    const method = entry.method ?? 8;
    const crc = entry.crc ?? crcOf(data);
    const when = entry.dosDateTime ?? DEFAULT_TIME;
    let body = method === 8 ? zlib.deflateRawSync(data) : data;
    let flags = 0;
    if (entry.password !== undefined) {
      body = zipCryptoEncrypt(entry.password, body, crc >>> 24, index + 1);
      flags |= 1;
    }

    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(flags, 6);
    local.writeUInt16LE(method, 8);
    local.writeUInt32LE(when, 10); // time, then date
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(body.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(name.length, 26);
    locals.push(local, name, body);

    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(flags, 8);
    central.writeUInt16LE(method, 10);
    central.writeUInt32LE(when, 12);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(body.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(name.length, 28);
    central.writeUInt32LE(offset, 42);
    centrals.push(central, name);
    offset += local.length + name.length + body.length;
  });

  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

const MAX32 = 0xffffffff;

function u64(value) {
  const b = Buffer.alloc(8);
  b.writeBigUInt64LE(BigInt(value));
  return b;
}

/**
 * A package whose every entry keeps its sizes in the zip64 extra field, with
 * 0xFFFFFFFF in the 32-bit fields, as `zip -fz` and any writer of entries
 * over 4 GiB make them. Entries: { name, data, method (0 or 8) }.
 * offsetInExtra: the central records' local-header offsets too.
 * zip64End: a zip64 end record and locator, with the classic end record's
 * counts and positions set to their "see zip64" values.
 */
function makeZip64(entries, { offsetInExtra = false, zip64End = false } = {}) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const { name: text, data, method } of entries) {
    const name = Buffer.from(text, 'utf8');
    const body = method === 8 ? zlib.deflateRawSync(data) : data;
    const crc = crcOf(data);

    const localExtra = Buffer.concat([
      Buffer.from([1, 0, 16, 0]),
      u64(data.length),
      u64(body.length),
    ]);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(45, 4);
    local.writeUInt16LE(method, 8);
    local.writeUInt32LE(DEFAULT_TIME, 10);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(MAX32, 18);
    local.writeUInt32LE(MAX32, 22);
    local.writeUInt16LE(name.length, 26);
    local.writeUInt16LE(localExtra.length, 28);
    locals.push(local, name, localExtra, body);

    const fields = [u64(data.length), u64(body.length), ...(offsetInExtra ? [u64(offset)] : [])];
    const size = Buffer.alloc(4);
    size.writeUInt16LE(1, 0);
    size.writeUInt16LE(fields.length * 8, 2);
    const centralExtra = Buffer.concat([size, ...fields]);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(45, 4);
    central.writeUInt16LE(45, 6);
    central.writeUInt16LE(method, 10);
    central.writeUInt32LE(DEFAULT_TIME, 12);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(MAX32, 20);
    central.writeUInt32LE(MAX32, 24);
    central.writeUInt16LE(name.length, 28);
    central.writeUInt16LE(centralExtra.length, 30);
    central.writeUInt32LE(offsetInExtra ? MAX32 : offset, 42);
    centrals.push(central, name, centralExtra);
    offset += local.length + name.length + localExtra.length + body.length;
  }
  const directory = Buffer.concat(centrals);
  const tail = [];
  if (zip64End) {
    const record = Buffer.alloc(56);
    record.writeUInt32LE(0x06064b50, 0);
    record.writeBigUInt64LE(44n, 4);
    record.writeUInt16LE(45, 12);
    record.writeUInt16LE(45, 14);
    record.writeBigUInt64LE(BigInt(entries.length), 24);
    record.writeBigUInt64LE(BigInt(entries.length), 32);
    record.writeBigUInt64LE(BigInt(directory.length), 40);
    record.writeBigUInt64LE(BigInt(offset), 48);
    const locator = Buffer.alloc(20);
    locator.writeUInt32LE(0x07064b50, 0);
    locator.writeBigUInt64LE(BigInt(offset + directory.length), 8);
    locator.writeUInt32LE(1, 16);
    tail.push(record, locator);
  }
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(zip64End ? 0xffff : entries.length, 8);
  end.writeUInt16LE(zip64End ? 0xffff : entries.length, 10);
  end.writeUInt32LE(zip64End ? MAX32 : directory.length, 12);
  end.writeUInt32LE(zip64End ? MAX32 : offset, 16);
  return Buffer.concat([...locals, directory, ...tail, end]);
}

/** Offset of the central-directory record of entry `index` in a package from makeZip. */
function centralRecordOffset(zip, index) {
  let at = zip.readUInt32LE(zip.length - 6);
  for (let i = 0; i < index; i++) {
    at += 46 + zip.readUInt16LE(at + 28) + zip.readUInt16LE(at + 30) + zip.readUInt16LE(at + 32);
  }
  return at;
}

// 7-Zip's command line that makes the ZIP package `zip` of `files` (in
// the working folder): deflated unless `stored`, under `password` with the
// `encryption` 7-Zip names (ZipCrypto, AES128, AES192, AES256) when given.
function sevenZipCommand(zip, files, { password, encryption, stored = false } = {}) {
  return [
    '7zz',
    'a',
    '-tzip',
    '-bd',
    '-bso0',
    ...(stored ? ['-mx=0'] : []),
    ...(password === undefined ? [] : [`-p${password}`]),
    ...(encryption ? [`-mem=${encryption}`] : []),
    zip,
    ...files,
  ];
}

module.exports = {
  makeZip,
  makeZip64,
  dosDateTime,
  centralRecordOffset,
  crc32: crcOf,
  DEFAULT_TIME,
  zipCryptoDecryptHeader,
  sevenZipCommand,
};
