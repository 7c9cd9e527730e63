// Runs one extraction in a process of its own, where the tests can take
// the process's descriptors away: `u` or the promise forms' `extract` at a
// thread count, with all but `free` descriptors taken first (by opening the
// null device until the system refuses; -1 takes none). Prints the outcome
// as JSON: { value } or { error: { message, code, resultCode, cause } }.
//
//   node resources-child.js '{"form","threads","free","archive","target","password","atomic"}'
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { addon } = require('./module');
const promises = require('../../../lib/promises');

const { form, threads, free, archive, target, password, atomic } = JSON.parse(process.argv[2]);

function takeDescriptors(leave) {
  const taken = [];
  for (;;) {
    try {
      taken.push(fs.openSync(os.devNull, 'r'));
    } catch (error) {
      if (error.code !== 'EMFILE' && error.code !== 'ENFILE') throw error;
      break;
    }
  }
  for (let i = 0; i < leave && taken.length > 0; i++) fs.closeSync(taken.pop());
  return taken;
}

function describe(error) {
  const { message, code, resultCode, cause } = error;
  return {
    error: {
      className: error.constructor.name,
      message,
      code,
      resultCode,
      cause: cause && {
        message: cause.message,
        code: cause.code,
        errno: cause.errno,
        syscall: cause.syscall,
      },
    },
  };
}

async function main() {
  promises.configure({ extractThreads: threads });
  // The worker, and the module loaded in it, before the descriptors go.
  if (form === 'extract') {
    const warm = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-warm-'));
    await promises.extract(archive, warm, password);
    fs.rmSync(warm, { recursive: true, force: true });
  }
  const taken = free >= 0 ? takeDescriptors(free) : [];
  let outcome;
  try {
    outcome = {
      value:
        form === 'u'
          ? addon.u(archive, target, password)
          : await promises.extract(archive, target, password, { atomic }),
    };
  } catch (error) {
    outcome = describe(error);
  }
  for (const fd of taken) fs.closeSync(fd);
  process.stdout.write(JSON.stringify(outcome));
}

main();
