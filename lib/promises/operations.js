// What the pool's workers run: the synchronous exports that the promise forms
// stand for, and the native entries of the extraction and the decoding.
'use strict';

const addon = require('./addon');

// The extraction of extract and extractWithKey: the abort flag, limits and
// report of the native entry; with `progress`, each progress report goes to
// the calling thread as { id, progress } while the call runs.
const extractNative = addon.i[Symbol.for('addon.extract')];
function extract(archivePath, targetFolder, password, { progress, ...options }) {
  const onProgress = progress ? (report) => this.post({ progress: report }) : undefined;
  return extractNative(archivePath, targetFolder, password, { ...options, onProgress });
}

// The decoding of decode: d's, with the abort flag read between inflate
// passes and its "4444:" lines kept from standard output; a failure carries
// the pass codes as `inflateResults`.
const decode = addon.i[Symbol.for('addon.decode')];

module.exports = { e: addon.e, u: addon.u, d: addon.d, extract, decode };
