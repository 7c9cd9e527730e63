// The module under test and the settings that were built into it.
'use strict';

module.exports = require('../../../scripts/built-module');
