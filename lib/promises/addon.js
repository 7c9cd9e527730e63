// The module's exports object, loaded the same way on the calling thread and
// in every worker, so both sides use the same binary.
'use strict';

module.exports = require('../../scripts/built-module').addon;
