// Child side of the decode comparison in promises_results.test.js: reads
// { cases: [{ payload, provider }] } from standard input and runs each case
// through d and then through decode from addon/promises, in this order. The
// outcomes go to file descriptor 3 as JSON; standard output carries the
// "4444:" lines of d, after a line "case <n> sync" or "case <n> promise"
// (decode writes none: its pass codes come with its failure). Standard output
// is the process's own here, apart from the test runner's.
'use strict';

const fs = require('node:fs');
const { addon } = require('./module');
const promises = require('../../../lib/promises');

const thrownError = new RangeError('provider failed');
const providers = {
  key: () => 'key',
  throwsError: () => {
    throw thrownError;
  },
  throwsString: () => {
    throw 'a thrown string';
  },
  number: () => 5,
  notAFunction: {},
};

// { kind, bytes }: the payload as a Buffer, a Uint16Array two bytes into its
// own buffer, a DataView; or a string, or no argument at all.
function argumentsOf({ kind, bytes }) {
  const data = Buffer.from(bytes ?? '', 'base64');
  switch (kind) {
    case 'none':
      return [];
    case 'string':
      return ['payload'];
    case 'dataview':
      return [new DataView(new ArrayBuffer(8))];
    case 'uint16': {
      const length = data.length + (data.length % 2);
      const buffer = new ArrayBuffer(2 + length);
      new Uint8Array(buffer).set(data, 2);
      return [new Uint16Array(buffer, 2, length / 2)];
    }
    default:
      return [data];
  }
}

function describe(thrown) {
  if (!(thrown instanceof Error)) return { thrown };
  return {
    class: thrown.constructor.name,
    message: thrown.message,
    code: thrown.code,
    resultCode: thrown.resultCode,
  };
}


(async () => {
  const { cases } = JSON.parse(fs.readFileSync(0, 'utf8'));
  const outcomes = [];
  let calls = 0;
  for (const [n, { payload, provider }] of cases.entries()) {
    const chosen = providers[provider];
    if (chosen !== undefined)
      addon.i(typeof chosen === 'function' ? () => (calls++, chosen()) : chosen);
    const outcome = {};

    calls = 0;
    fs.writeSync(1, `case ${n} sync\n`);
    let syncThrown;
    try {
      outcome.sync = { value: addon.d(...argumentsOf(payload)) };
    } catch (thrown) {
      syncThrown = thrown;
      outcome.sync = { error: describe(thrown) };
    }
    outcome.syncCalls = calls;

    calls = 0;
    fs.writeSync(1, `case ${n} promise\n`);
    const promise = promises.decode(...argumentsOf(payload));
    outcome.callsAtReturn = calls;
    try {
      outcome.promise = { value: await promise };
    } catch (thrown) {
      outcome.promise = { error: describe(thrown) };
      outcome.sameThrown = thrown === syncThrown;
      if (thrown instanceof Error && 'inflateResults' in thrown)
        outcome.inflateResults = thrown.inflateResults;
    }
    outcome.promiseCalls = calls;
    outcomes.push(outcome);
  }
  fs.writeSync(3, JSON.stringify(outcomes));
})();
