// The test builds with verifying keys and the keys that sign for them. The
// builds (CMakeLists.txt) are the module's own settings with the keys of
// test/js/fixtures/signing/<name>.json added, beside the module as
// <name>/addon.node; the private keys come from fixed seeds, the SHA-256 of
// "addon test signing key N", so nothing secret is committed:
//
//   keys 1 to 4   the keys of "keyed" (a signature required), in order
//   key 4         the one key of "keyed-optional" (RequirePackageSignature false)
//   key 5         in no build
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { addonPath, settings } = require('./module');
const { fingerprintInBinary, fingerprintOf } = require('../../../settings/rules');

const PKCS8_ED25519_PREFIX = Buffer.from('302e020100300506032b657004220420', 'hex');

/** The private key N (1 to 5). */
function signingKey(n) {
  const seed = crypto.createHash('sha256').update(`addon test signing key ${n}`).digest();
  return crypto.createPrivateKey({
    key: Buffer.concat([PKCS8_ED25519_PREFIX, seed]),
    format: 'der',
    type: 'pkcs8',
  });
}

const keyedModules = new Map();
/** The test build `name` ("keyed" or "keyed-optional"), checked to carry its settings. */
function keyedModule(name) {
  if (keyedModules.has(name)) return keyedModules.get(name);
  const file = path.join(path.dirname(addonPath), name, 'addon.node');
  const added = JSON.parse(
    fs.readFileSync(path.join(__dirname, '..', 'fixtures', 'signing', `${name}.json`), 'utf8'),
  );
  const expected = fingerprintOf({ ...settings, ...added });
  const built = fingerprintInBinary(fs.readFileSync(file));
  if (built !== expected)
    throw new Error(
      `${file} carries the fingerprint ${built}, not ${expected} of the settings with ${name}'s ` +
        `keys`,
    );
  const loaded = { addon: require(file), file, keys: added.PackageVerifyKeys };
  keyedModules.set(name, loaded);
  return loaded;
}

module.exports = { signingKey, keyedModule };
