'use strict';

// Runs in the Windows node.exe: one all-or-nothing extraction through the
// module's native entry, with its outcome printed as one JSON line.
//
//   node atomic-replace.js ADDON PACKAGE TARGET MODE

const [addonPath, packagePath, target, atomic] = process.argv.slice(2);
const addon = require(addonPath);
const extract = addon.i[Symbol.for('addon.extract')];
let outcome;
try {
  const report = extract(packagePath, target, '', { atomic });
  outcome = { written: report.written, removal: typeof report.oldTreeRemovalMs };
} catch (error) {
  outcome = { code: error.code, message: error.message };
}
console.log(JSON.stringify(outcome));
