// The rules of the settings file: the build checks the file with them before it
// generates the module's settings, and the tools check the same file with them
// before they make or verify anything, so both refuse a bad file with the same
// message.
//
// The values are the application's credentials, so no message here ever holds
// one, nor any quote of the file's text: a message names the file, the key and
// the rule, with the length or the position of what is wrong.
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

const DEVELOPMENT_FILE = path.join(__dirname, 'default.json');
const FINGERPRINT_LABEL = 'addon-settings-fingerprint:';

const PRINTABLE = /^[\x20-\x7e]$/;
const UPPER = /^[A-Z]$/;
const HEX = /^[0-9a-fA-F]$/;

function typeName(value) {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'an array';
  return typeof value === 'object' ? 'an object' : `a ${typeof value}`;
}

// Where the first character outside `charset` is (1-based), or 0.
function badPosition(text, charset) {
  let position = 0;
  for (const character of text) {
    position++;
    if (!charset.test(character)) return position;
  }
  return 0;
}

function fixedText(length, charset, ruleText) {
  return (value) => {
    if (typeof value !== 'string')
      return `must be a string of exactly ${length} ${ruleText} (got ${typeName(value)})`;
    const position = badPosition(value, charset);
    if (position)
      return `must be exactly ${length} ${ruleText} (got another character at position ` +
        `${position})`;
    if (value.length !== length)
      return `must be exactly ${length} ${ruleText} (got length ${value.length})`;
    return null;
  };
}

// Each rule answers null for a good value, or what is wrong with it. The order
// of the keys here is the order of the canonical form (the fingerprint's input).
const RULES = {
  CredentialPrefix: fixedText(3, UPPER, 'upper-case ASCII letters'),
  UrlSigningKey: fixedText(14, PRINTABLE, 'printable ASCII characters (0x20..0x7E)'),
  TimestampOffset: (value) => {
    const rule = 'must be an integer from 0 to 4294967295';
    if (typeof value !== 'number') return `${rule} (got ${typeName(value)})`;
    if (!Number.isInteger(value)) return `${rule} (got a number with a fraction)`;
    if (value < 0 || value > 4294967295) return `${rule} (got a number outside that range)`;
    return null;
  },
  TimestampMarker: fixedText(3, UPPER, 'upper-case ASCII letters'),
  PayloadScrambleTable: (value) => {
    const rule = 'must be 510 hexadecimal digits, the 255 table bytes in order';
    if (typeof value !== 'string') return `${rule} (got ${typeName(value)})`;
    const position = badPosition(value, HEX);
    if (position)
      return `${rule} (got a character that is not a hexadecimal digit at position ${position})`;
    if (value.length !== 510) return `${rule} (got ${value.length} digits)`;
    return null;
  },
  PackagePasswordPart1: fixedText(4, PRINTABLE, 'printable ASCII characters (0x20..0x7E)'),
  PackagePasswordPart2: fixedText(15, PRINTABLE, 'printable ASCII characters (0x20..0x7E)'),
};

// Keys that a settings file may leave out: a build without them behaves as
// one made before they existed, and its fingerprint is the same. They follow
// the required keys in the canonical form, in this order, when given.
const MOST_VERIFY_KEYS = 4;
const OPTIONAL_RULES = {
  // Ed25519 public keys that signed packages are checked with.
  PackageVerifyKeys: (value) => {
    const rule = `must be a list of 1 to ${MOST_VERIFY_KEYS} Ed25519 public keys, each 64 ` +
      `hexadecimal digits`;
    if (!Array.isArray(value)) return `${rule} (got ${typeName(value)})`;
    if (value.length < 1 || value.length > MOST_VERIFY_KEYS)
      return `${rule} (got ${value.length} keys)`;
    const seen = new Map();
    for (const [index, key] of value.entries()) {
      if (typeof key !== 'string') return `${rule} (got ${typeName(key)} as key ${index + 1})`;
      const position = badPosition(key, HEX);
      if (position)
        return `${rule} (got a character that is not a hexadecimal digit at position ${position} ` +
          `of key ${index + 1})`;
      if (key.length !== 64) return `${rule} (got ${key.length} digits in key ${index + 1})`;
      const lower = key.toLowerCase();
      if (seen.has(lower)) return `${rule} (key ${index + 1} is key ${seen.get(lower) + 1} again)`;
      seen.set(lower, index);
    }
    return null;
  },
  // Whether an unsigned package is refused; true when left out.
  RequirePackageSignature: (value) =>
    typeof value === 'boolean' ? null : `must be true or false (got ${typeName(value)})`,
};
const ALL_RULES = { ...RULES, ...OPTIONAL_RULES };

class SettingsError extends Error {
  constructor(message) {
    super(message);
    this.code = 'ERR_ADDON_SETTINGS';
  }
}
SettingsError.prototype.name = 'SettingsError';

// `where(key)` says where a key is (" at line N" for a file), for the messages.
function checkKeys(settings, fail, where = () => '') {
  if (settings === null || typeof settings !== 'object' || Array.isArray(settings)) {
    fail('must hold one JSON object');
  }
  const known = Object.keys(ALL_RULES);
  const keys = Object.keys(settings);
  for (const [index, key] of keys.entries()) {
    // An unknown key is not named: it is text of the file, and could be a value
    // written in the wrong place.
    if (!Object.hasOwn(ALL_RULES, key)) {
      const at = where(key) || ` (key number ${index + 1})`;
      fail(`unknown key${at} (allowed: ${known.join(', ')})`);
    }
  }
}

// Throws a SettingsError "<label>: <what is wrong>" for the first broken rule.
function checkSettings(settings, label = 'settings', where) {
  const fail = (message) => {
    throw new SettingsError(`${label}: ${message}`);
  };
  checkKeys(settings, fail, where);
  for (const [key, rule] of Object.entries(RULES)) {
    if (!Object.hasOwn(settings, key)) fail(`missing key "${key}"`);
    const problem = rule(settings[key]);
    if (problem) fail(`"${key}" ${problem}`);
  }
  for (const [key, rule] of Object.entries(OPTIONAL_RULES)) {
    if (!Object.hasOwn(settings, key)) continue;
    const problem = rule(settings[key]);
    if (problem) fail(`"${key}" ${problem}`);
  }
  if (
    Object.hasOwn(settings, 'RequirePackageSignature') &&
    !Object.hasOwn(settings, 'PackageVerifyKeys')
  ) {
    fail('"RequirePackageSignature" is given without "PackageVerifyKeys"');
  }
  return settings;
}

// The package signature settings of checked settings: the keys in lower-case
// hex (none when not given) and whether a signature is required.
function packageSignatureSettings(settings) {
  const keys = (settings.PackageVerifyKeys || []).map((key) => key.toLowerCase());
  return { keys, required: keys.length > 0 && settings.RequirePackageSignature !== false };
}

// A strict JSON parser that, unlike JSON.parse, sees a key given twice and
// reports a syntax error by its line and column only, never with the text
// around it. Answers { value, lines } where `lines` maps each key of the
// outermost object to its line.
function parseJson(text, fail) {
  let at = 0;
  const lines = new Map();
  const position = (offset = at) => {
    let line = 1;
    let start = 0;
    for (let i = 0; i < offset; i++) {
      if (text.charCodeAt(i) === 0x0a) {
        line++;
        start = i + 1;
      }
    }
    return { line, column: offset - start + 1 };
  };
  const syntax = (what, offset = at) => {
    const { line, column } = position(offset);
    fail(`is not valid JSON: ${what} at line ${line}, column ${column}`);
  };
  const space = () => {
    while (at < text.length && ' \t\n\r'.includes(text[at])) at++;
  };
  const expect = (character) => {
    if (text[at] !== character)
      syntax(at >= text.length ? 'unexpected end' : `expected "${character}"`);
    at++;
  };
  const string = () => {
    const start = at;
    expect('"');
    let out = '';
    for (;;) {
      if (at >= text.length) syntax('unterminated string', start);
      const c = text[at++];
      if (c === '"') return out;
      if (c < ' ') syntax('a control character in a string', at - 1);
      if (c !== '\\') {
        out += c;
        continue;
      }
      const e = text[at++];
      const simple = {
        '"': '"',
        '\\': '\\',
        '/': '/',
        b: '\b',
        f: '\f',
        n: '\n',
        r: '\r',
        t: '\t',
      };
      if (Object.hasOwn(simple, e)) out += simple[e];
      else if (e === 'u' && /^[0-9a-fA-F]{4}$/.test(text.slice(at, at + 4))) {
        out += String.fromCharCode(parseInt(text.slice(at, at + 4), 16));
        at += 4;
      } else syntax('a bad escape in a string', at - 2);
    }
  };
  const number = () => {
    const match = /^-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?/.exec(text.slice(at));
    if (!match) syntax('unexpected character');
    at += match[0].length;
    return Number(match[0]);
  };
  const value = (depth) => {
    space();
    if (depth > 64) syntax('nesting deeper than 64 levels');
    const c = text[at];
    if (c === '{') return object(depth);
    if (c === '[') {
      at++;
      const list = [];
      space();
      if (text[at] === ']') {
        at++;
        return list;
      }
      for (;;) {
        list.push(value(depth + 1));
        space();
        if (text[at] === ',') at++;
        else {
          expect(']');
          return list;
        }
      }
    }
    if (c === '"') return string();
    for (const [word, result] of [['true', true], ['false', false], ['null', null]]) {
      if (text.startsWith(word, at)) {
        at += word.length;
        return result;
      }
    }
    if (at >= text.length) syntax('unexpected end');
    return number();
  };
  const object = (depth) => {
    expect('{');
    const out = {};
    const seen = new Set();
    space();
    if (text[at] === '}') {
      at++;
      return out;
    }
    for (;;) {
      space();
      const keyAt = at;
      const key = string();
      const { line } = position(keyAt);
      if (seen.has(key)) {
        // A repeated key of the rules is named; any other is text of the file.
        fail(
          `${Object.hasOwn(ALL_RULES, key) ? `key "${key}"` : 'a key'} is given twice (again at ` +
            `line ${line})`,
        );
      }
      seen.add(key);
      if (depth === 0) lines.set(key, line);
      space();
      expect(':');
      Object.defineProperty(out, key, {
        value: value(depth + 1),
        enumerable: true,
        writable: true,
        configurable: true,
      });
      space();
      if (text[at] === ',') at++;
      else {
        expect('}');
        return out;
      }
    }
  };
  const result = value(0);
  space();
  if (at < text.length) syntax('more text after the JSON value');
  return { value: result, lines };
}

// Parses and checks the text of a settings file; `label` names it in messages.
function parseSettings(text, label) {
  const fail = (message) => {
    throw new SettingsError(`${label}: ${message}`);
  };
  const { value, lines } = parseJson(text.replace(/^\uFEFF/, ''), fail);
  return checkSettings(value, label, (key) => (lines.has(key) ? ` at line ${lines.get(key)}` : ''));
}

// Reads, parses and checks a settings file; the messages name the file.
function readSettingsFile(file) {
  const label = `settings file ${file}`;
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (error) {
    throw new SettingsError(`${label}: cannot be read (${error.code || 'read error'})`);
  }
  return parseSettings(text, label);
}

// The canonical form of checked settings: one "KEY=value" line per key in the
// rules' order, numbers in decimal, the table in lower-case hex. With
// verifying keys, two lines follow: the keys in lower-case hex joined by
// commas, and whether a signature is required (as the build takes it, so
// leaving the key out and giving true are the same settings).
function canonicalForm(settings) {
  const lines = Object.keys(RULES).map((key) => {
    const value = settings[key];
    const text = key === 'PayloadScrambleTable' ? value.toLowerCase() : String(value);
    return `${key}=${text}\n`;
  });
  const { keys, required } = packageSignatureSettings(settings);
  if (keys.length)
    lines.push(`PackageVerifyKeys=${keys.join(',')}\n`, `RequirePackageSignature=${required}\n`);
  return lines.join('');
}

// The first 16 bytes of SHA-256 over the canonical form, in lower-case hex:
// it tells settings apart without showing any of their values.
function fingerprintOf(settings) {
  return crypto
    .createHash('sha256')
    .update(canonicalForm(settings), 'latin1')
    .digest()
    .subarray(0, 16)
    .toString('hex');
}

let developmentFingerprint;
function isDevelopmentFingerprint(fingerprint) {
  developmentFingerprint ??= fingerprintOf(readSettingsFile(DEVELOPMENT_FILE));
  return fingerprint === developmentFingerprint;
}

// The fingerprint that a built binary carries, or null when it holds none.
const FINGERPRINT_IN_BINARY = new RegExp(`${FINGERPRINT_LABEL}([0-9a-f]{32})(?![0-9a-f])`);
function fingerprintInBinary(bytes) {
  const match = FINGERPRINT_IN_BINARY.exec(
    Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength).toString('latin1'),
  );
  return match ? match[1] : null;
}

module.exports = {
  RULES,
  OPTIONAL_RULES,
  MOST_VERIFY_KEYS,
  packageSignatureSettings,
  SettingsError,
  DEVELOPMENT_FILE,
  FINGERPRINT_LABEL,
  checkSettings,
  parseSettings,
  readSettingsFile,
  canonicalForm,
  fingerprintOf,
  isDevelopmentFingerprint,
  fingerprintInBinary,
};
