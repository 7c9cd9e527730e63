// The module under test and the settings that were built into it.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..', '..');
const addonPath = require.resolve(root);
const addon = require(root);
const settings = JSON.parse(fs.readFileSync(path.join(root, 'build', 'settings.used.json'), 'utf8'));

module.exports = { addon, addonPath, settings, root };
