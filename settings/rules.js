// The rules of the settings file: the build checks the file with them before it
// generates the module's header, and the tools check the same file with them
// before they make or verify anything, so both refuse a bad file with the same
// message.
'use strict';

const fs = require('node:fs');

const PRINTABLE = /^[\x20-\x7e]*$/;
const UPPER = /^[A-Z]*$/;

function fixedText(length, charset, ruleText) {
  return (value) => {
    if (typeof value !== 'string') return `must be a string of exactly ${length} ${ruleText}`;
    if (value.length !== length || !charset.test(value)) {
      return `must be exactly ${length} ${ruleText} (got ${JSON.stringify(value)}, length ${value.length})`;
    }
    return null;
  };
}

// Each rule answers null for a good value, or what is wrong with it.
const RULES = {
  CredentialPrefix: fixedText(3, UPPER, 'upper-case ASCII letters'),
  UrlSigningKey: fixedText(14, PRINTABLE, 'printable ASCII characters (0x20..0x7E)'),
  TimestampOffset: (value) =>
    Number.isInteger(value) && value >= 0 && value <= 4294967295
      ? null
      : `must be an integer from 0 to 4294967295 (got ${JSON.stringify(value)})`,
  TimestampMarker: fixedText(3, UPPER, 'upper-case ASCII letters'),
  PayloadScrambleTable: (value) =>
    typeof value === 'string' && /^[0-9a-fA-F]{510}$/.test(value)
      ? null
      : `must be 510 hexadecimal digits, the 255 table bytes in order (got ${
          typeof value === 'string' ? `${value.length} characters` : typeof value
        })`,
  PackagePasswordPart1: fixedText(4, PRINTABLE, 'printable ASCII characters (0x20..0x7E)'),
  PackagePasswordPart2: fixedText(15, PRINTABLE, 'printable ASCII characters (0x20..0x7E)'),
};

class SettingsError extends Error {}
SettingsError.prototype.name = 'SettingsError';

// Throws a SettingsError "<label>: <what is wrong>" for the first broken rule.
function checkSettings(settings, label = 'settings') {
  const fail = (message) => {
    throw new SettingsError(`${label}: ${message}`);
  };
  if (settings === null || typeof settings !== 'object' || Array.isArray(settings)) {
    fail('must hold one JSON object');
  }
  for (const key of Object.keys(settings)) {
    if (!Object.hasOwn(RULES, key)) {
      fail(`unknown key "${key}" (allowed: ${Object.keys(RULES).join(', ')})`);
    }
  }
  for (const [key, rule] of Object.entries(RULES)) {
    if (!Object.hasOwn(settings, key)) fail(`missing key "${key}"`);
    const problem = rule(settings[key]);
    if (problem) fail(`"${key}" ${problem}`);
  }
  return settings;
}

// Reads, parses and checks a settings file; the messages name the file.
function readSettingsFile(file) {
  const label = `settings file ${file}`;
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (error) {
    throw new SettingsError(`${label}: cannot be read (${error.code || error.message})`);
  }
  let settings;
  try {
    settings = JSON.parse(text);
  } catch (error) {
    throw new SettingsError(`${label}: is not valid JSON (${error.message})`);
  }
  return checkSettings(settings, label);
}

module.exports = { RULES, SettingsError, checkSettings, readSettingsFile };
