// A worker of the promise forms.
'use strict';

const { serve } = require('./serve');

serve(require('./operations'));
