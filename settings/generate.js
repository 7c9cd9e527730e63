#!/usr/bin/env node
// Turns a settings file (JSON) into the C++ files that carry the module's
// build-time settings, after checking every field against its rule:
//
//   node generate.js <settings.json> <output-header> <output-source> [<keys.json>]
//
// <keys.json> (the project's test builds): an object whose keys are added to
// the settings file's, for a module built with the same settings and, say,
// verifying keys of the tests' own.
//
// The header holds the public values and declares the secrets; the source
// defines the secrets, masked, and the settings' fingerprint. The source is
// the only file with the values in a form that can be read back, and the
// build removes it once it is compiled. A refused file writes nothing.
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

// The rules live in one module that the tools share, so both refuse a bad file
// with the same message.
const {
  readSettingsFile,
  checkSettings,
  canonicalForm,
  fingerprintOf,
  packageSignatureSettings,
  FINGERPRINT_LABEL,
  MOST_VERIFY_KEYS,
} = require('./rules');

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

// The label of the masks' derivation: a mask is a function of the settings
// and of this text alone, so two builds of the same settings carry the same
// bytes, and another label would give other masks.
const MASK_LABEL = 'addon-settings-mask:';

// The mask of one secret: HMAC-SHA256 under the settings' canonical form (every
// value is in it, so no one who lacks the settings can work out a mask ahead),
// over the label, the secret's name and a block counter, with the zero bytes
// left out: a mask byte is never zero, so no byte of a value stays in place.
function maskOf(canonical, name, length) {
  const bytes = [];
  for (let block = 0; bytes.length < length; block++) {
    const hmac = crypto.createHmac('sha256', Buffer.from(canonical, 'latin1'));
    hmac.update(`${MASK_LABEL}${name}:${block}`);
    for (const byte of hmac.digest()) if (byte !== 0 && bytes.length < length) bytes.push(byte);
  }
  return Buffer.from(bytes);
}

// A secret as the binary keeps it: its bytes XORed with its mask (maskOf).
function masked(canonical, name, value) {
  const mask = maskOf(canonical, name, value.length);
  const stored = Buffer.from(value.map((byte, i) => byte ^ mask[i]));
  return `const MaskedSecret<${value.length}> ${name} = {
    {
${byteRows(stored, '        ')}
    },
    {
${byteRows(mask, '        ')}
    },
};`;
}

// The header: the values every token shows as constants, the rest declared
// only. It holds nothing secret, so it may stay in a build folder; it changes
// only with those values, so a new file recompiles only what uses them.
function header(settings) {
  return `// Generated at build time from the settings file. Do not edit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/secret.h"

namespace addon::settings {

// Public: every token and derived password shows them as they are.

// Scheme label of request tokens and prefix of derived passwords.
inline constexpr char CredentialPrefix[] = ${cString(settings.CredentialPrefix)};
inline constexpr char TimestampMarker[] = ${cString(settings.TimestampMarker)};

// Defined in the generated source beside this header, which the build
// removes once it is compiled, so no build folder keeps them.

// Added to the clock in a token's scrambled time.
extern const std::uint32_t TimestampOffset;

// Secret: masked (common/secret.h), unmasked only while in use.

// The URL signing key is kept as two halves and joined only while a URL is signed.
extern const MaskedSecret<7> UrlSigningKeyFirstHalf;
extern const MaskedSecret<7> UrlSigningKeySecondHalf;

// 255 bytes, not 256.
extern const MaskedSecret<255> PayloadScrambleTable;

extern const MaskedSecret<${settings.PackagePasswordPart1.length}> PackagePasswordPart1;
extern const MaskedSecret<${settings.PackagePasswordPart2.length}> PackagePasswordPart2;

// Public: the Ed25519 keys that signed packages are checked with (the first
// PackageVerifyKeyCount of them; none in a build without keys) and whether
// an unsigned package is refused. Defined in the source, so that one
// compiled core serves builds with other keys.
inline constexpr std::size_t kMostPackageVerifyKeys = ${MOST_VERIFY_KEYS};
extern const std::size_t PackageVerifyKeyCount;
extern const unsigned char PackageVerifyKeys[kMostPackageVerifyKeys][32];
extern const bool RequirePackageSignature;

}  // namespace addon::settings
`;
}

// The verifying keys as plain bytes (they are public), unused rows zero.
function verifyKeys(settings) {
  const { keys, required } = packageSignatureSettings(settings);
  const rows = [];
  for (let n = 0; n < MOST_VERIFY_KEYS; n++) {
    const bytes = n < keys.length ? Buffer.from(keys[n], 'hex') : Buffer.alloc(32);
    rows.push(`    {\n${byteRows(bytes, '        ')}\n    },`);
  }
  return `const std::size_t PackageVerifyKeyCount = ${keys.length};
const unsigned char PackageVerifyKeys[kMostPackageVerifyKeys][32] = {
${rows.join('\n')}
};
const bool RequirePackageSignature = ${required};`;
}

// The source: the secrets masked, and the fingerprint as text that a
// reader of the binary finds. The build removes it once it is compiled.
function source(settings, fingerprint) {
  const canonical = canonicalForm(settings);
  const ascii = (text) => [...Buffer.from(text, 'latin1')];
  const key = settings.UrlSigningKey;
  return `// Generated at build time from the settings file. Do not edit or keep.
#include "settings/build_settings.h"

namespace addon::settings {

const std::uint32_t TimestampOffset = ${settings.TimestampOffset}u;

${masked(canonical, 'UrlSigningKeyFirstHalf', ascii(key.slice(0, 7)))}
${masked(canonical, 'UrlSigningKeySecondHalf', ascii(key.slice(7)))}
${masked(canonical, 'PayloadScrambleTable', [...Buffer.from(settings.PayloadScrambleTable, 'hex')])}
${masked(canonical, 'PackagePasswordPart1', ascii(settings.PackagePasswordPart1))}
${masked(canonical, 'PackagePasswordPart2', ascii(settings.PackagePasswordPart2))}

${verifyKeys(settings)}

// Nothing reads it: "used" keeps it in the binary, in its data, which
// stripping leaves in place.
extern const char SettingsFingerprint[];
[[gnu::used]] const char SettingsFingerprint[] = "${FINGERPRINT_LABEL}${fingerprint}";

}  // namespace addon::settings
`;
}

// Writes only when the content changes, so an unchanged file triggers no rebuild.
function writeIfChanged(file, content) {
  if (fs.existsSync(file) && fs.readFileSync(file, 'utf8') === content) return;
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, content);
}

// Checks the settings file and writes the header and the source that holds the
// fingerprint; throws the rules' SettingsError, before anything is written, for a
// file that breaks one.
function generate(input, output, sourceFile, addedFile) {
  let settings = readSettingsFile(input);
  if (addedFile) {
    const added = JSON.parse(fs.readFileSync(addedFile, 'utf8'));
    settings = checkSettings({ ...settings, ...added }, `settings file ${input} with ${addedFile}`);
  }
  writeIfChanged(output, header(settings));
  // Readable by this user alone while it exists.
  fs.mkdirSync(path.dirname(sourceFile), { recursive: true });
  fs.rmSync(sourceFile, { force: true });
  fs.writeFileSync(sourceFile, source(settings, fingerprintOf(settings)), { mode: 0o600 });
}

function main() {
  const [input, output, sourceFile, addedFile] = process.argv.slice(2);
  if (!input || !output || !sourceFile) {
    fail(
      '(none)',
      'usage: generate.js <settings.json> <output-header> <output-source> [<keys.json>]',
    );
  }
  try {
    generate(input, output, sourceFile, addedFile);
  } catch (error) {
    process.stderr.write(`${error.message}\n`);
    process.exit(1);
  }
}

if (require.main === module) main();

module.exports = { generate, maskOf, MASK_LABEL };
