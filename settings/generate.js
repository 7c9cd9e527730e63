#!/usr/bin/env node
// Turns a settings file (JSON) into the C++ header that carries the module's
// build-time settings, after checking every field against its rule.
//
//   node generate.js <settings.json> <output-header> <copy-of-settings.json>
//
// The copy lets the tests read exactly the values that were built in.
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

// The rules live in one module that the tools share, so both refuse a bad file
// with the same message.
const { readSettingsFile } = require('./rules');

function fail(file, message) {
  process.stderr.write(`settings file ${file}: ${message}\n`);
  process.exit(1);
}

// A C++ string literal for printable ASCII text.
function cString(text) {
  return `"${text.replace(/[\\"?]/g, (c) => `\\${c}`)}"`;
}

// Rows of C++ byte literals, twelve to a line.
function byteRows(bytes, indent) {
  const rows = [];
  for (let i = 0; i < bytes.length; i += 12) {
    const row = [...bytes.subarray(i, i + 12)].map((b) => `0x${b.toString(16).padStart(2, '0')}`);
    rows.push(`${indent}${row.join(', ')},`);
  }
  return rows.join('\n');
}

// A secret as the binary keeps it: its bytes XORed with a mask drawn now,
// afresh for every generated header. A mask byte is never zero, so no byte
// of a value stays in place.
function masked(name, value) {
  const mask = crypto.randomBytes(value.length);
  for (let i = 0; i < mask.length; i++) {
    while (mask[i] === 0) mask[i] = crypto.randomBytes(1)[0];
  }
  const stored = Buffer.from(value.map((byte, i) => byte ^ mask[i]));
  return `inline constexpr MaskedSecret<${value.length}> ${name} = {
    {
${byteRows(stored, '        ')}
    },
    {
${byteRows(mask, '        ')}
    },
};`;
}

function header(settings) {
  const ascii = (text) => [...Buffer.from(text, 'latin1')];
  const key = settings.UrlSigningKey;
  return `// Generated at build time from the settings file. Do not edit.
#pragma once

#include <cstdint>

#include "common/secret.h"

namespace addon::settings {

// Public: every token and derived password shows them.

// Scheme label of request tokens and prefix of derived passwords.
inline constexpr char CredentialPrefix[] = ${cString(settings.CredentialPrefix)};

inline constexpr std::uint32_t TimestampOffset = ${settings.TimestampOffset}u;
inline constexpr char TimestampMarker[] = ${cString(settings.TimestampMarker)};

// Secret: masked (common/secret.h), unmasked only while in use.

// The URL signing key is kept as two halves and joined only while a URL is signed.
${masked('UrlSigningKeyFirstHalf', ascii(key.slice(0, 7)))}
${masked('UrlSigningKeySecondHalf', ascii(key.slice(7)))}

// 255 bytes, not 256.
${masked('PayloadScrambleTable', [...Buffer.from(settings.PayloadScrambleTable, 'hex')])}

${masked('PackagePasswordPart1', ascii(settings.PackagePasswordPart1))}
${masked('PackagePasswordPart2', ascii(settings.PackagePasswordPart2))}

}  // namespace addon::settings
`;
}

// Writes only when the content changes, so an unchanged file triggers no rebuild.
function writeIfChanged(file, content) {
  if (fs.existsSync(file) && fs.readFileSync(file, 'utf8') === content) return;
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, content);
}

// Checks the settings file and writes the header and the copy; throws the
// rules' SettingsError, before anything is written, for a file that breaks one.
function generate(input, output, copy) {
  const settings = readSettingsFile(input);
  writeIfChanged(output, header(settings));
  writeIfChanged(copy, `${JSON.stringify(settings, null, 2)}\n`);
}

function main() {
  const [input, output, copy] = process.argv.slice(2);
  if (!input || !output || !copy) {
    fail('(none)', 'usage: generate.js <settings.json> <output-header> <copy-of-settings.json>');
  }
  try {
    generate(input, output, copy);
  } catch (error) {
    process.stderr.write(`${error.message}\n`);
    process.exit(1);
  }
}

if (require.main === module) main();

module.exports = { generate };
