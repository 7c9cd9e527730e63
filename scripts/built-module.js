// The built module and the settings that were built into it. ADDON_MODULE
// names another build of the module (the Windows one, when this runs under
// Wine); the build writes the settings it used beside the module.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const addonPath = process.env.ADDON_MODULE
  ? path.resolve(process.env.ADDON_MODULE)
  : path.join(root, 'build', 'Release', 'addon.node');
const addon = require(addonPath);
const settings = JSON.parse(
  fs.readFileSync(path.join(path.dirname(addonPath), 'settings.used.json'), 'utf8'),
);

module.exports = { addon, addonPath, settings, root };
