// Settings files without their values on show: fresh settings for a
// production build, and the fingerprint that tells settings apart, read from a
// settings file or from a built binary.
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const {
  FINGERPRINT_LABEL,
  checkSettings,
  fingerprintInBinary,
  fingerprintOf,
  isDevelopmentFingerprint,
  parseSettings,
} = require('../settings/rules');

// Printable ASCII without space, quotes or backslash: the values can be pasted
// into JSON, a shell or a C string unchanged.
const SECRET_CHARACTERS = [...Array(0x7f - 0x21).keys()]
  .map((n) => String.fromCharCode(0x21 + n))
  .filter((c) => !`"'\\`.includes(c))
  .join('');
const UPPER = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ';

function randomText(alphabet, length) {
  let text = '';
  for (let i = 0; i < length; i++) text += alphabet[crypto.randomInt(alphabet.length)];
  return text;
}

/** New settings from the system's secure random source, every rule kept. */
function newSettings() {
  return checkSettings({
    CredentialPrefix: 'KWX',
    UrlSigningKey: randomText(SECRET_CHARACTERS, 14),
    TimestampOffset: crypto.randomInt(0, 2 ** 32),
    TimestampMarker: randomText(UPPER, 3),
    PayloadScrambleTable: crypto.randomBytes(255).toString('hex'),
    PackagePasswordPart1: randomText(SECRET_CHARACTERS, 4),
    PackagePasswordPart2: randomText(SECRET_CHARACTERS, 15),
  });
}

/**
 * Writes new settings to `file`, readable by its owner alone; a file that is
 * there already is never replaced. Answers the fingerprint line.
 */
function writeNewSettings(file) {
  const settings = newSettings();
  // "wx": made here or not at all, so an existing file is left as it is.
  fs.writeFileSync(file, `${JSON.stringify(settings, null, 2)}\n`, { flag: 'wx', mode: 0o600 });
  return fingerprintLine(fingerprintOf(settings));
}

function fingerprintLine(fingerprint) {
  const development = isDevelopmentFingerprint(fingerprint) ? ' development' : '';
  return `${FINGERPRINT_LABEL}${fingerprint}${development}`;
}

// A binary holds zero bytes or starts as a library does; a settings file is text.
function looksBinary(bytes) {
  const head = bytes.subarray(0, 4).toString('latin1');
  return bytes.includes(0) || head === '\x7fELF' || head.startsWith('MZ');
}

/**
 * The fingerprint line of a settings file or of a built binary, given as a
 * path or as its bytes: "addon-settings-fingerprint:" and 32 hex digits, then
 * " development" for the development settings. Null for a binary without one;
 * a settings file that breaks a rule throws its SettingsError.
 */
function settingsFingerprint(fileOrBuffer, { readError } = {}) {
  let bytes;
  let label = 'settings';
  if (typeof fileOrBuffer === 'string') {
    label = `settings file ${fileOrBuffer}`;
    try {
      bytes = fs.readFileSync(fileOrBuffer);
    } catch (error) {
      throw readError(`${fileOrBuffer} cannot be read (${error.code || 'read error'})`);
    }
  } else if (fileOrBuffer instanceof Uint8Array) {
    bytes = Buffer.from(fileOrBuffer.buffer, fileOrBuffer.byteOffset, fileOrBuffer.byteLength);
  } else {
    throw readError('give the path of a settings file or a binary, or its bytes as a Buffer');
  }
  if (looksBinary(bytes)) {
    const fingerprint = fingerprintInBinary(bytes);
    return fingerprint ? fingerprintLine(fingerprint) : null;
  }
  return fingerprintLine(fingerprintOf(parseSettings(bytes.toString('utf8'), label)));
}

module.exports = { newSettings, writeNewSettings, settingsFingerprint, SECRET_CHARACTERS };
