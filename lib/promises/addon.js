// The module's exports object, loaded through the package's own loader on
// the calling thread and in every worker, so both sides use the same binary.
'use strict';

module.exports = require('../index.js');
