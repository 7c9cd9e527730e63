// The server's half of the protocol, in plain JavaScript on node:crypto and
// node:zlib: it makes what the module reads (payloads for d, packages for u
// and e) and checks what the module signs (h's URL signatures, g's request
// tokens), from the same settings file that the module was built with.
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const fsp = require('node:fs/promises');
const path = require('node:path');
const zlib = require('node:zlib');
const { Writable } = require('node:stream');
const { checkSettings, readSettingsFile, SettingsError } = require('../settings/rules');
const settingsFiles = require('./settings-file');
const {
  ENCRYPTIONS,
  AES_VERSIONS,
  encryptionOptions,
  markAesVersion1,
  crc32,
  fileCrc32,
} = require('./winzip-aes');

// Bad input of any kind: a malformed token or signature, an entry the
// module could not extract, an argument of the wrong type. `code` says which.
class ToolsError extends Error {
  constructor(message, code) {
    super(message);
    this.code = code;
  }
}
ToolsError.prototype.name = 'ToolsError';

const { signPackage, verifyPackage, newSigningKey, publicKeyHexOf, privateKeyOf } =
  require('./package-signature').bind(ToolsError);

const RECORD_MEMBERS = {
  campaign: 'string',
  fl: 'int32',
  lc: 'int32',
  t: 'string',
  token: 'string',
  urlsign: 'string',
  userid: 'string',
  v_lumo: 'boolean',
};

// The settings as an object whose every rule holds. A string is the path of
// the settings file, read and checked on each call; loadSettings reads it once.
function settingsOf(settings) {
  if (typeof settings === 'string') return readSettingsFile(settings);
  return checkSettings(settings);
}

function loadSettings(file) {
  if (typeof file !== 'string') {
    throw new ToolsError(
      'loadSettings: the settings file must be given as a path',
      'ERR_ADDON_TOOLS_ARGUMENT',
    );
  }
  return Object.freeze({ ...readSettingsFile(file) });
}

/**
 * The fingerprint line of a settings file or a built binary (a path, or its
 * bytes): "addon-settings-fingerprint:" + 32 hex digits [+ " development"];
 * null for a binary without one.
 */
function settingsFingerprint(fileOrBuffer) {
  return settingsFiles.settingsFingerprint(fileOrBuffer, {
    readError: (message) =>
      new ToolsError(`settingsFingerprint: ${message}`, 'ERR_ADDON_TOOLS_ARGUMENT'),
  });
}

function bytesOf(value, what) {
  if (typeof value === 'string') return Buffer.from(value, 'utf8');
  if (value instanceof Uint8Array)
    return Buffer.from(value.buffer, value.byteOffset, value.byteLength);
  throw new ToolsError(
    `${what} must be a string or a Buffer (got ${describe(value)})`,
    'ERR_ADDON_TOOLS_ARGUMENT',
  );
}

function describe(value) {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'an array';
  return typeof value;
}

// Standard Base64 (RFC 4648 alphabet, "=" padding) in its one canonical form:
// re-encoding the decoded bytes must give the same text back.
function isStandardBase64(text) {
  return (
    text.length % 4 === 0 &&
    /^[A-Za-z0-9+/]*={0,2}$/.test(text) &&
    Buffer.from(text, 'base64').toString('base64') === text
  );
}

const SIGNATURE_FORM = /^[A-Za-z0-9+/]{27}=$/;

function sameText(a, b) {
  const left = Buffer.from(a, 'latin1');
  const right = Buffer.from(b, 'latin1');
  return left.length === right.length && crypto.timingSafeEqual(left, right);
}

// ---------------------------------------------------------------- payloads

/**
 * The payload that d decodes to `input`: two header bytes, then the raw
 * DEFLATE stream of the input's bytes (a string as UTF-8) XORed with the
 * settings' scramble table, entry (position mod 255).
 */
function makePayload(input, settings, { header = [0x50, 0x4b] } = {}) {
  const plain = bytesOf(input, 'makePayload: the text');
  const { PayloadScrambleTable } = settingsOf(settings);
  const head = Buffer.from(header);
  if (head.length !== 2) {
    throw new ToolsError(
      `makePayload: the header must be 2 bytes (got ${head.length})`,
      'ERR_ADDON_TOOLS_ARGUMENT',
    );
  }
  const table = Buffer.from(PayloadScrambleTable, 'hex');
  const body = zlib.deflateRawSync(plain);
  for (let i = 0; i < body.length; i++) body[i] ^= table[i % 255];
  return Buffer.concat([head, body]);
}

// ---------------------------------------------------------------- signatures

/** h's signature of `url`: Base64 of HMAC-SHA1 of its bytes under UrlSigningKey. */
function signUrl(url, settings) {
  const bytes = bytesOf(url, 'signUrl: the URL');
  const { UrlSigningKey } = settingsOf(settings);
  return crypto
    .createHmac('sha1', Buffer.from(UrlSigningKey, 'latin1'))
    .update(bytes)
    .digest('base64');
}

/**
 * Whether `signature` is h's signature of `url`, compared in constant time.
 * A signature that is not 28 Base64 characters ending in "=" is bad input and
 * throws; one of the right form that differs answers false.
 */
function verifyUrlSignature(url, signature, settings) {
  const expected = signUrl(url, settings);
  if (typeof signature !== 'string') {
    throw new ToolsError(
      `signature: must be a string (got ${describe(signature)})`,
      'ERR_ADDON_TOOLS_SIGNATURE',
    );
  }
  if (!SIGNATURE_FORM.test(signature)) {
    throw new ToolsError(
      `signature: must be 28 Base64 characters ending in "=" (got ${signature.length} characters${
        signature.length === 28 ? ' outside that form' : ''
      })`,
      'ERR_ADDON_TOOLS_SIGNATURE',
    );
  }
  return sameText(expected, signature);
}

// ---------------------------------------------------------------- tokens

function malformed(message) {
  return new ToolsError(`token: ${message}`, 'ERR_ADDON_TOOLS_TOKEN');
}

function checkRecord(record) {
  if (record === null || typeof record !== 'object' || Array.isArray(record)) {
    throw malformed(`the record is ${describe(record)}, not a JSON object`);
  }
  for (const key of Object.keys(record)) {
    if (!Object.hasOwn(RECORD_MEMBERS, key))
      throw malformed(`the record has an unknown member "${key}"`);
  }
  for (const [key, type] of Object.entries(RECORD_MEMBERS)) {
    if (!Object.hasOwn(record, key)) throw malformed(`the record has no member "${key}"`);
    const value = record[key];
    const good =
      type === 'int32'
        ? Number.isInteger(value) && value >= -2147483648 && value <= 2147483647
        : typeof value === type;
    if (!good) {
      const wanted = type === 'int32' ? 'a 32-bit integer' : `a ${type}`;
      throw malformed(`member "${key}" must be ${wanted} (got ${JSON.stringify(value)})`);
    }
  }
}

// The time in "t": the marker, then Base64 of the decimal digits of the
// client's time plus TimestampOffset. A client whose clock could not be read
// counts its time as -1.
function decodeTime(t, { TimestampMarker, TimestampOffset }) {
  if (!t.startsWith(TimestampMarker)) {
    const error = malformed(
      `member "t" does not start with the timestamp marker "${TimestampMarker}" (got ` +
        `${JSON.stringify(t)})`,
    );
    // Another marker of the same form: a token of g built with other settings.
    if (/^[A-Z]{3}[A-Za-z0-9+/]/.test(t)) error.otherSettings = true;
    throw error;
  }
  const encoded = t.slice(TimestampMarker.length);
  if (encoded === '' || !isStandardBase64(encoded)) {
    throw malformed(
      `member "t" does not hold standard Base64 after its marker (got ${JSON.stringify(encoded)})`,
    );
  }
  const digits = Buffer.from(encoded, 'base64').toString('latin1');
  if (!/^-?(0|[1-9][0-9]{0,19})$/.test(digits)) {
    throw malformed(
      `member "t" does not decode to the decimal digits of a time (got ${JSON.stringify(digits)})`,
    );
  }
  return BigInt(digits) - BigInt(TimestampOffset);
}

function nowInSeconds(now) {
  if (now === undefined) return Math.floor(Date.now() / 1000);
  if (now instanceof Date && !Number.isNaN(now.getTime())) return Math.floor(now.getTime() / 1000);
  if (typeof now === 'number' && Number.isFinite(now)) return Math.floor(now);
  throw new ToolsError(
    'decodeToken: now must be a Date or a number of seconds since 1970',
    'ERR_ADDON_TOOLS_ARGUMENT',
  );
}

/**
 * Reads a request token of g: the record, whether its urlsign is the
 * signature of `url` (when given), the client's time and its skew from `now`
 * (a Date or seconds since 1970; default the current time), and whether that
 * skew is within `maxSkewSeconds` (when given). A token that is malformed in
 * any part throws a ToolsError whose message names that part; one whose scheme
 * label or timestamp marker has the right form but another value (a token of
 * a module built with other settings) has `otherSettings` true as well.
 */
function decodeToken(token, settings, { url, now, maxSkewSeconds } = {}) {
  const s = settingsOf(settings);
  if (typeof token !== 'string') throw malformed(`must be a string (got ${describe(token)})`);
  if (
    maxSkewSeconds !== undefined &&
    !(typeof maxSkewSeconds === 'number' && maxSkewSeconds >= 0)
  ) {
    throw new ToolsError(
      'decodeToken: maxSkewSeconds must be a number of seconds, 0 or more',
      'ERR_ADDON_TOOLS_ARGUMENT',
    );
  }
  const nowSeconds = nowInSeconds(now);
  const label = `${s.CredentialPrefix} `;
  if (!token.startsWith(label)) {
    const error = malformed(
      `does not start with the scheme label "${label}" (got ${JSON.stringify(token.slice(0, 4))})`,
    );
    if (/^[A-Z]{3} /.test(token)) error.otherSettings = true;
    throw error;
  }
  const encoded = token.slice(label.length);
  if (encoded === '' || !isStandardBase64(encoded)) {
    throw malformed(`the text after "${label}" is not standard Base64`);
  }
  let text;
  try {
    text = new TextDecoder('utf-8', { fatal: true }).decode(Buffer.from(encoded, 'base64'));
  } catch {
    throw malformed('the decoded record is not UTF-8 text');
  }
  let record;
  try {
    record = JSON.parse(text);
  } catch (error) {
    throw malformed(`the decoded record is not JSON (${error.message})`);
  }
  checkRecord(record);
  const time = decodeTime(record.t, s);
  if (!SIGNATURE_FORM.test(record.urlsign)) {
    throw malformed(
      `member "urlsign" is not a signature: 28 Base64 characters ending in "=" (got ` +
        `${JSON.stringify(record.urlsign)})`,
    );
  }

  const clockFailed = time === -1n;
  const seconds = clockFailed ? null : Number(time);
  const skewSeconds = clockFailed ? null : seconds - nowSeconds;
  const urlSignatureMatches =
    url === undefined ? undefined : sameText(signUrl(url, s), record.urlsign);
  const withinSkew =
    maxSkewSeconds === undefined
      ? undefined
      : !clockFailed && Math.abs(skewSeconds) <= maxSkewSeconds;
  return {
    scheme: s.CredentialPrefix,
    record,
    time: seconds,
    date: clockFailed || Math.abs(seconds) > 8.64e12 ? null : new Date(seconds * 1000),
    clockFailed,
    skewSeconds,
    withinSkew,
    urlSignatureMatches,
    ok: urlSignatureMatches !== false && withinSkew !== false,
  };
}

// ---------------------------------------------------------------- packages

const DOS_FIRST = (((0 << 9) | (1 << 5) | 1) << 16) >>> 0; // 1980-01-01 00:00:00
// 2107-12-31 23:59:58
const DOS_LAST = ((((127 << 9) | (12 << 5) | 31) << 16) | (23 << 11) | (59 << 5) | 29) >>> 0;

// The MS-DOS date-time (date in the high 16 bits) of `date` as a wall clock
// shows it: in `timeZone` when given, otherwise in the process's own zone.
// Seconds are rounded down to even; times outside 1980..2107 are clamped.
function dosDateTimeOf(date, zoneFormat) {
  let f;
  if (zoneFormat) {
    const parts = Object.fromEntries(
      zoneFormat.formatToParts(date).map((p) => [p.type, Number(p.value)]),
    );
    f = [parts.year, parts.month, parts.day, parts.hour, parts.minute, parts.second];
  } else {
    f = [
      date.getFullYear(),
      date.getMonth() + 1,
      date.getDate(),
      date.getHours(),
      date.getMinutes(),
      date.getSeconds(),
    ];
  }
  const [year, month, day, hour, minute, second] = f;
  if (year < 1980) return DOS_FIRST;
  if (year > 2107) return DOS_LAST;
  return (
    ((((year - 1980) << 9) | (month << 5) | day) * 0x10000 +
      ((hour << 11) | (minute << 5) | (second >> 1))) >>>
    0
  );
}

function zoneFormatOf(timeZone) {
  if (timeZone === undefined) return null;
  try {
    return new Intl.DateTimeFormat('en-US', {
      timeZone,
      hourCycle: 'h23',
      year: 'numeric',
      month: 'numeric',
      day: 'numeric',
      hour: 'numeric',
      minute: 'numeric',
      second: 'numeric',
    });
  } catch {
    throw packageError(`unknown time zone ${JSON.stringify(timeZone)}`);
  }
}

function packageError(message) {
  return new ToolsError(`makePackage: ${message}`, 'ERR_ADDON_TOOLS_PACKAGE');
}

// Names that Windows keeps for devices (with or without an extension, in any
// case, spaces before the extension ignored), as the module refuses them:
// the packages are read on Windows.
const DEVICE_NAMES = /^(con|prn|aux|nul|conin\$|conout\$|(com|lpt)[0-9\u00b9\u00b2\u00b3]) *$/i;

// Names that the module would skip or read differently are refused here, so
// that every entry of a package is extracted where its name says.
function checkEntryName(name, directory) {
  if (typeof name !== 'string' || name === '')
    throw packageError(`an entry needs a name (got ${JSON.stringify(name)})`);
  const shown = JSON.stringify(name);
  const bare = directory && name.endsWith('/') ? name.slice(0, -1) : name;
  if (name.includes('\0')) throw packageError(`entry name ${shown} holds a zero character`);
  if (name.includes('\\')) {
    throw packageError(
      `entry name ${shown} holds "\\", which extraction reads as a folder separator: use "/"`,
    );
  }
  if (name.startsWith('/')) throw packageError(`entry name ${shown} is absolute`);
  if (name[1] === ':') throw packageError(`entry name ${shown} names a drive`);
  const parts = bare.split('/');
  if (parts.includes('..'))
    throw packageError(`entry name ${shown} leaves the target folder ("..")`);
  if (parts.includes('')) throw packageError(`entry name ${shown} has an empty folder name`);
  // Extraction drops "." components (so "./a" is "a" and "x/." is the folder
  // "x"), and Windows drops a component's trailing dots and spaces.
  if (parts.includes('.'))
    throw packageError(`entry name ${shown} has a "." component, which extraction drops`);
  for (const part of parts) {
    if (/[. ]$/.test(part)) {
      throw packageError(
        `entry name ${shown}: "${part}" ends in a dot or a space, which Windows drops`,
      );
    }
    if (part.includes(':'))
      throw packageError(`entry name ${shown} holds ":", a stream separator on Windows`);
    if (DEVICE_NAMES.test(part.split('.')[0])) {
      throw packageError(`entry name ${shown}: "${part}" is a device name on Windows`);
    }
  }
  return bare;
}

function timeOf(mtime, name) {
  if (mtime === undefined) return new Date();
  const date = mtime instanceof Date ? mtime : typeof mtime === 'number' ? new Date(mtime) : null;
  if (!date || Number.isNaN(date.getTime())) {
    throw packageError(
      `entry ${JSON.stringify(name)}: mtime must be a Date or milliseconds since 1970`,
    );
  }
  return date;
}

const METHODS = ['deflate', 'store'];

function entriesOf(list, defaultMethod) {
  if (!Array.isArray(list))
    throw packageError('the entries must be an array or the path of a folder');
  const seen = new Set();
  return list.map((entry) => {
    if (entry === null || typeof entry !== 'object')
      throw packageError(`an entry must be an object (got ${describe(entry)})`);
    const directory =
      Boolean(entry.directory) || (typeof entry.name === 'string' && entry.name.endsWith('/'));
    const bare = checkEntryName(entry.name, directory);
    if (seen.has(bare))
      throw packageError(`entry name ${JSON.stringify(entry.name)} is given twice`);
    seen.add(bare);
    const method = entry.method ?? defaultMethod;
    if (!METHODS.includes(method)) {
      throw packageError(
        `entry ${JSON.stringify(entry.name)}: method must be "deflate" or "store" (got ` +
          `${JSON.stringify(method)})`,
      );
    }
    if (entry.file !== undefined && entry.data !== undefined) {
      throw packageError(`entry ${JSON.stringify(entry.name)}: give data or a file, not both`);
    }
    if (directory && entry.data !== undefined && bytesOf(entry.data, 'data').length > 0) {
      throw packageError(`entry ${JSON.stringify(entry.name)} is a folder and can't hold data`);
    }
    return {
      name: directory ? `${bare}/` : bare,
      directory,
      data: directory
        ? undefined
        : entry.file === undefined
          ? bytesOf(entry.data ?? '', `makePackage: the data of ${JSON.stringify(entry.name)}`)
          : undefined,
      file: entry.file,
      mtime: timeOf(entry.mtime, entry.name),
      method,
    };
  });
}

// Every file and folder below `root`, depth first in name order, with their
// modification times.
async function folderEntries(root, method) {
  let top;
  try {
    top = await fsp.stat(root);
  } catch (error) {
    throw packageError(`the folder ${root} cannot be read (${error.code || error.message})`);
  }
  if (!top.isDirectory()) throw packageError(`${root} is not a folder`);
  const out = [];
  const walk = async (dir, prefix) => {
    // Read as bytes: a name that is not UTF-8 can't be an entry name as it
    // stands, and as a string it would name another file.
    const names = [];
    for (const raw of await fsp.readdir(dir, { encoding: 'buffer' })) {
      const name = raw.toString('utf8');
      if (!Buffer.from(name, 'utf8').equals(raw)) {
        throw packageError(`${path.join(dir, name)} has a name that is not UTF-8: rename it`);
      }
      names.push(name);
    }
    names.sort();
    for (const name of names) {
      const full = path.join(dir, name);
      const stat = await fsp.lstat(full);
      const entryName = prefix + name;
      if (stat.isSymbolicLink())
        throw packageError(`${full} is a symbolic link: a package holds only files and folders`);
      if (stat.isDirectory()) {
        out.push({ name: `${entryName}/`, directory: true, mtime: stat.mtime });
        await walk(full, `${entryName}/`);
      } else if (stat.isFile()) {
        out.push({ name: entryName, file: full, mtime: stat.mtime, method });
      } else {
        throw packageError(`${full} is neither a file nor a folder`);
      }
    }
  };
  await walk(root, '');
  return out;
}

async function openFile(file) {
  try {
    await fsp.access(file, fs.constants.R_OK);
    return await fs.openAsBlob(file);
  } catch (error) {
    throw packageError(`the file ${file} cannot be read (${error.code || error.message})`);
  }
}

function passwordOf(credentials, settings) {
  if (credentials === undefined || credentials === null) return null;
  if (typeof credentials !== 'object') {
    throw packageError('the credentials must be { password }, { key } or null for a plain package');
  }
  const { password, key } = credentials;
  if (password !== undefined && key !== undefined)
    throw packageError('give a password or a key, not both');
  let bytes;
  if (password !== undefined) {
    bytes = bytesOf(password, 'makePackage: the password');
  } else if (key !== undefined) {
    // e's password: the two fixed parts of the settings, then the provider's string.
    if (settings === undefined) {
      throw packageError(
        'a key needs the settings: the password is PackagePasswordPart1 + PackagePasswordPart2 + ' +
          'key',
      );
    }
    const s = settingsOf(settings);
    bytes = Buffer.concat([
      Buffer.from(s.PackagePasswordPart1 + s.PackagePasswordPart2, 'latin1'),
      bytesOf(key, 'makePackage: the key'),
    ]);
  } else {
    return null;
  }
  if (bytes.length === 0)
    throw packageError('the password is empty: give one, or null credentials for a plain package');
  if (bytes.includes(0))
    throw packageError('the password holds a zero byte, where the module ends it');
  return bytes;
}

// zip.js writes the packages. Only the server makes them, so it is an
// optional peer dependency: an application that installs the module never
// gets it, and a server that calls makePackage without it is told what to
// install.
const ZIP_LIBRARY = '@zip.js/zip.js';
function zipLibrary() {
  try {
    return require(ZIP_LIBRARY);
  } catch (error) {
    if (error?.code !== 'MODULE_NOT_FOUND' || !String(error.message).includes(`'${ZIP_LIBRARY}'`))
      throw error;
    throw new ToolsError(
      `makePackage needs ${ZIP_LIBRARY}, an optional peer dependency of addon: run \`npm install ` +
        `${ZIP_LIBRARY}\` where the packages are made`,
      'ERR_ADDON_TOOLS_PEER_MISSING',
    );
  }
}

/**
 * Writes a ZIP package to `outFile` that u (with the password) or e (whose
 * provider returns the key) extracts. `source` is an array of entries
 * { name, data?, file?, directory?, mtime?, method? } or the path of a folder
 * whose files and folders become the entries. File entries are encrypted under
 * the password with options.encryption: 'zipcrypto' (the default), 'aes-128',
 * 'aes-192' or 'aes-256' (WinZip AES, options.aesVersion 1 or 2, the default);
 * null credentials make a plain package. DOS
 * times are wall-clock times: in options.timeZone (an IANA name) when given,
 * otherwise in this process's time zone. With options.signWith (an Ed25519
 * private key, as signPackage takes it) the package is signed. Resolves to
 * { file, entries, bytes }.
 */
async function makePackage(source, outFile, credentials, settings, options = {}) {
  const { ZipWriter, Uint8ArrayReader, BlobReader } = zipLibrary();
  if (typeof outFile !== 'string' || outFile === '')
    throw packageError('the output file must be a path');
  const {
    timeZone,
    method = 'deflate',
    encryption = 'zipcrypto',
    aesVersion = 2,
    signWith,
  } = options ?? {};
  const signingKey = signWith === undefined ? undefined : privateKeyOf(signWith, 'makePackage');
  if (!METHODS.includes(method))
    throw packageError(`method must be "deflate" or "store" (got ${JSON.stringify(method)})`);
  if (!Object.hasOwn(ENCRYPTIONS, encryption)) {
    throw packageError(
      `encryption must be one of ${Object.keys(ENCRYPTIONS)
        .map((e) => JSON.stringify(e))
        .join(', ')} (got ${JSON.stringify(encryption)})`,
    );
  }
  if (!AES_VERSIONS.includes(aesVersion))
    throw packageError(`aesVersion must be 1 or 2 (got ${JSON.stringify(aesVersion)})`);
  const zoneFormat = zoneFormatOf(timeZone);
  const password = passwordOf(credentials, settings);
  if (settings !== undefined && credentials?.key === undefined) settingsOf(settings);
  const entries = entriesOf(
    typeof source === 'string' ? await folderEntries(source, method) : source,
    method,
  );

  const outFolder = path.dirname(path.resolve(outFile));
  const folderKind = await fsp.stat(outFolder).catch((error) => error);
  if (folderKind instanceof Error || !folderKind.isDirectory()) {
    const why =
      folderKind instanceof Error
        ? `cannot be used: ${folderKind.code || folderKind.message}`
        : 'is not a folder';
    throw packageError(`${outFile} could not be written (its folder ${outFolder} ${why})`);
  }
  const temporary = `${outFile}.${process.pid}-${crypto.randomBytes(4).toString('hex')}.tmp`;
  const output = fs.createWriteStream(temporary);
  const closed = new Promise((resolve, reject) => {
    output.once('close', resolve);
    output.once('error', reject);
  });
  // Awaited after the last entry; a failure to open or write the file before
  // then reaches the catch below through the writer, not as an unhandled
  // rejection.
  closed.catch(() => {});
  const zip = new ZipWriter(Writable.toWeb(output), { useWebWorkers: false });
  // An empty file goes in plain: zip.js marks an empty stored entry encrypted
  // without writing its 12-byte encryption header, which no reader accepts,
  // and there is nothing in it to hide.
  const encrypting = password ? encryptionOptions(encryption, password) : {};
  // AE-1 keeps the plain data's CRC-32, which zip.js writes for AE-2 as 0.
  const ae1 = password && encryption !== 'zipcrypto' && aesVersion === 1;
  const crcs = new Map();
  try {
    for (const entry of entries) {
      const when = {
        lastModDate: entry.mtime,
        rawLastModDate: dosDateTimeOf(entry.mtime, zoneFormat),
      };
      if (entry.directory) {
        await zip.add(entry.name, undefined, { directory: true, ...when });
        continue;
      }
      const blob = entry.file !== undefined ? await openFile(entry.file) : null;
      const size = blob ? blob.size : entry.data.length;
      if (ae1 && size > 0)
        crcs.set(entry.name, blob ? () => fileCrc32(entry.file) : () => crc32(entry.data));
      await zip.add(entry.name, blob ? new BlobReader(blob) : new Uint8ArrayReader(entry.data), {
        ...when,
        ...(size > 0 ? encrypting : {}),
        ...(entry.method === 'store' ? { level: 0 } : {}),
      });
    }
    await zip.close();
    await closed;
    if (ae1) await markAesVersion1(temporary, (name) => crcs.get(name)());
    if (signingKey)
      await fsp.writeFile(temporary, signPackage(await fsp.readFile(temporary), signingKey));
    await fsp.rename(temporary, outFile);
  } catch (error) {
    output.destroy();
    await fsp.rm(temporary, { force: true });
    if (error instanceof ToolsError) throw error;
    throw packageError(`${outFile} could not be written (${error.code || error.message})`);
  }
  return { file: outFile, entries: entries.length, bytes: (await fsp.stat(outFile)).size };
}

module.exports = {
  loadSettings,
  settingsFingerprint,
  makePayload,
  makePackage,
  signPackage,
  verifyPackage,
  newSigningKey,
  publicKeyHexOf,
  signUrl,
  verifyUrlSignature,
  decodeToken,
  ToolsError,
  SettingsError,
};
