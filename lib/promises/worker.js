// A worker of the promise forms: the synchronous exports they stand for.
'use strict';

const addon = require('./addon');
const { serve } = require('./serve');

serve({ e: addon.e, u: addon.u, d: addon.d });
