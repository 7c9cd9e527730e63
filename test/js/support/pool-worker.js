// A pool worker for the tests of the pool itself: the shipped worker's
// operations, plus a worker that ends in the middle of a call and a call that
// throws a given value (with own properties added, which the message that
// brought it has dropped), and a call that reports once and then waits for
// its abort flag to be set before it answers.
'use strict';

const operations = require('../../../lib/promises/operations');
const { serve } = require('../../../lib/promises/serve');

serve({
  ...operations,
  __exit: (code) => process.exit(code),
  __untilStopped(flag) {
    this.post({ progress: 'waiting' });
    // Read as the native walk reads it: the pool sets it without a notify.
    while (Atomics.load(flag, 0) === 0) Atomics.wait(flag, 0, 0, 1);
    return 'answered';
  },
  __throw: (value, properties) => {
    throw properties === undefined ? value : Object.assign(value, properties);
  },
});
