// A pool worker for the tests of the pool itself: the shipped worker's
// operations, plus a worker that ends in the middle of a call and a call that
// throws a given value (with own properties added, which the message that
// brought it has dropped).
'use strict';

const operations = require('../../../lib/promises/operations');
const { serve } = require('../../../lib/promises/serve');

serve({
  ...operations,
  __exit: (code) => process.exit(code),
  __throw: (value, properties) => {
    throw properties === undefined ? value : Object.assign(value, properties);
  },
});
