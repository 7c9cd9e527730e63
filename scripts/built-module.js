// The built module and the settings that were built into it. ADDON_MODULE
// names another build of the module (the Windows one, when this runs under
// Wine). The binary carries its settings' fingerprint, never a copy of them:
// the settings file is the one of ADDON_SETTINGS_FILE or the development one,
// whichever has that fingerprint.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const {
  DEVELOPMENT_FILE,
  fingerprintInBinary,
  fingerprintOf,
  readSettingsFile,
} = require('../settings/rules');

const root = path.resolve(__dirname, '..');
const addonPath = process.env.ADDON_MODULE
  ? path.resolve(process.env.ADDON_MODULE)
  : path.join(root, 'build', 'Release', 'addon.node');
const addon = require(addonPath);

function builtSettings() {
  const built = fingerprintInBinary(fs.readFileSync(addonPath));
  if (!built) throw new Error(`${addonPath} carries no settings fingerprint`);
  const candidates = [process.env.ADDON_SETTINGS_FILE, DEVELOPMENT_FILE].filter(Boolean);
  for (const file of candidates) {
    const settings = readSettingsFile(path.resolve(root, file));
    if (fingerprintOf(settings) === built)
      return { settingsFile: path.resolve(root, file), settings };
  }
  throw new Error(
    `${addonPath} was built with settings of fingerprint ${built}: ` +
      'set ADDON_SETTINGS_FILE to that settings file',
  );
}

const { settingsFile, settings } = builtSettings();

module.exports = { addon, addonPath, settings, settingsFile, root };
