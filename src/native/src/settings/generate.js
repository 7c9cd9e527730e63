#!/usr/bin/env node
// Turns a settings file (JSON) into the C++ header that carries the module's
// build-time settings, after checking every field against its rule.
//
//   node generate.js <settings.json> <output-header> <copy-of-settings.json>
//
// The copy lets the tests read exactly the values that were built in.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

// The rules live in one module that the tools share, so both refuse a bad file
// with the same message.
const { readSettingsFile } = require('../../../../tools/settings');

function fail(file, message) {
  process.stderr.write(`settings file ${file}: ${message}\n`);
  process.exit(1);
}

// A C++ string literal for printable ASCII text.
function cString(text) {
  return `"${text.replace(/[\\"?]/g, (c) => `\\${c}`)}"`;
}

function header(settings) {
  const table = settings.PayloadScrambleTable.match(/../g).map((pair) => `0x${pair.toLowerCase()}`);
  const rows = [];
  for (let i = 0; i < table.length; i += 12) rows.push(`    ${table.slice(i, i + 12).join(', ')},`);
  const key = settings.UrlSigningKey;
  return `// Generated at build time from the settings file. Do not edit.
#pragma once

#include <array>
#include <cstdint>

namespace addon::settings {

// Scheme label of request tokens and prefix of derived passwords.
inline constexpr char CredentialPrefix[] = ${cString(settings.CredentialPrefix)};

// The URL signing key is kept as two halves and joined only while a URL is signed.
inline constexpr char UrlSigningKeyFirstHalf[] = ${cString(key.slice(0, 7))};
inline constexpr char UrlSigningKeySecondHalf[] = ${cString(key.slice(7))};

inline constexpr std::uint32_t TimestampOffset = ${settings.TimestampOffset}u;
inline constexpr char TimestampMarker[] = ${cString(settings.TimestampMarker)};

inline constexpr std::array<unsigned char, 255> PayloadScrambleTable = {{
${rows.join('\n')}
}};

inline constexpr char PackagePasswordPart1[] = ${cString(settings.PackagePasswordPart1)};
inline constexpr char PackagePasswordPart2[] = ${cString(settings.PackagePasswordPart2)};

}  // namespace addon::settings
`;
}

// Writes only when the content changes, so an unchanged file triggers no rebuild.
function writeIfChanged(file, content) {
  if (fs.existsSync(file) && fs.readFileSync(file, 'utf8') === content) return;
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, content);
}

function main() {
  const [input, output, copy] = process.argv.slice(2);
  if (!input || !output || !copy) {
    fail('(none)', 'usage: generate.js <settings.json> <output-header> <copy-of-settings.json>');
  }
  let settings;
  try {
    settings = readSettingsFile(input);
  } catch (error) {
    process.stderr.write(`${error.message}\n`);
    process.exit(1);
  }
  writeIfChanged(output, header(settings));
  writeIfChanged(copy, `${JSON.stringify(settings, null, 2)}\n`);
}

main();
