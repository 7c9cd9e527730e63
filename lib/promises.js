// Promise forms of e, u and d that run the work in a worker thread, so the
// calling thread (an Electron main process, say) stays free while a package
// is extracted or a payload decoded.
//
// Each form does what its synchronous export does, with the same results and
// the same errors (class, message, code), but reports every failure, the
// argument tests included, as a rejection: none of them throws. The key
// provider registered with `i` on the calling thread is called there, once
// per call of extractWithKey or decode, at the moment of the call and at the
// same step as e and d call it; its string goes to the worker with the call.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const os = require('node:os');
const { types } = require('node:util');
const addon = require('./promises/addon');
const { Pool } = require('./promises/pool');
const { AbortError } = require('./promises/errors');

const providedKey = addon.i[Symbol.for('addon.providedKey')];
const pool = new Pool(path.join(__dirname, 'promises', 'worker.js'));

// Calls on one target folder run one after another; so do all decodes, whose
// "4444:" lines would otherwise interleave on standard output.
const DECODE_LANE = 'decode';

// A folder's lane is its real path: the nearest ancestor that exists,
// resolved through links, with the rest of the path appended, so two
// spellings of one folder (through a link, "." components) share a lane.
function realFolder(folder) {
  let existing = folder;
  const rest = [];
  for (;;) {
    try {
      return path.join(fs.realpathSync.native(existing), ...rest.reverse());
    } catch {
      const parent = path.dirname(existing);
      if (parent === existing) return folder;
      rest.push(path.basename(existing));
      existing = parent;
    }
  }
}

function folderLane(folder) {
  // The native code reads a path up to its first zero character.
  const resolved = realFolder(path.resolve(folder.split('\0')[0]));
  return `folder:${process.platform === 'win32' ? resolved.toLowerCase() : resolved}`;
}

// The synchronous form's arguments, then an optional options object.
function splitOptions(args, count) {
  const last = args[count];
  if (args.length === count + 1 && (last === undefined || (typeof last === 'object' && last !== null))) {
    return [args.slice(0, count), last];
  }
  return [args, undefined];
}

function passesArgumentTest(args, count) {
  return args.length === count && args.every((arg) => typeof arg === 'string');
}

// An error of a bad option, with Node's code for its kind.
function optionError(Class, code, message) {
  const error = new Class(message);
  error.code = code;
  return error;
}

function signalOf(options) {
  const signal = options?.signal;
  if (signal !== undefined && !(signal instanceof AbortSignal)) {
    throw optionError(TypeError, 'ERR_INVALID_ARG_TYPE', 'The "signal" option must be an AbortSignal');
  }
  if (signal?.aborted) throw new AbortError(signal);
  return signal;
}

const MAX_WORKERS = 64;
const MAX_EXTRACT_THREADS = 64;

// Threads that read, inflate and check one extraction's entries, the
// worker's own included (1: all on the worker's thread). One core is left
// to the calling thread and the rest of the process.
let extractThreads = Math.max(1, Math.min(4, os.availableParallelism() - 1));

function checkedCount(name, value, most) {
  if (!Number.isInteger(value) || value < 1 || value > most) {
    throw optionError(RangeError, 'ERR_OUT_OF_RANGE', `${name} must be an integer from 1 to ${most}, got ${String(value)}`);
  }
  return value;
}

/**
 * Sets how many worker threads the promise forms use at most (maxWorkers,
 * 1 to 64, default 2) and how many threads one extraction reads its entries
 * with (extractThreads, 1 to 64). Returns the settings in force; called
 * without options it changes nothing. Both are checked before either changes.
 */
function configure(options = {}) {
  const { maxWorkers, extractThreads: threads } = options;
  if (maxWorkers !== undefined) checkedCount('maxWorkers', maxWorkers, MAX_WORKERS);
  if (threads !== undefined) checkedCount('extractThreads', threads, MAX_EXTRACT_THREADS);
  if (maxWorkers !== undefined) pool.setMaxWorkers(maxWorkers);
  if (threads !== undefined) extractThreads = threads;
  return { maxWorkers: pool.maxWorkers, extractThreads };
}

const LIMITS = ['bytes', 'entries', 'depth'];

function limitsOf(options) {
  const limits = options?.limits;
  if (limits === undefined) return undefined;
  if (typeof limits !== 'object' || limits === null) {
    throw optionError(TypeError, 'ERR_INVALID_ARG_TYPE', 'The "limits" option must be an object');
  }
  const checked = {};
  for (const name of LIMITS) {
    const value = limits[name];
    if (value === undefined) continue;
    if (!Number.isSafeInteger(value) || value < 0) {
      throw optionError(RangeError, 'ERR_OUT_OF_RANGE', `limits.${name} must be a non-negative safe integer, got ${String(value)}`);
    }
    checked[name] = value;
  }
  return checked;
}

function onProgressOf(options) {
  const onProgress = options?.onProgress;
  if (onProgress !== undefined && typeof onProgress !== 'function') {
    throw optionError(TypeError, 'ERR_INVALID_ARG_TYPE', 'The "onProgress" option must be a function');
  }
  return onProgress;
}

// `requireSignature: true` refuses an unsigned package even in a build that
// accepts one; nothing a caller passes loosens what the build requires.
function requireSignatureOf(options) {
  const value = options?.requireSignature;
  if (value !== undefined && typeof value !== 'boolean') {
    throw optionError(TypeError, 'ERR_INVALID_ARG_TYPE', 'The "requireSignature" option must be a boolean');
  }
  return value === true;
}

// Runs the native extraction entry in a worker: the walk reads the abort
// flag between entries, so an abort (or an exception of onProgress) stops it
// there, and the promise settles once it has stopped. Resolves with the
// report; onProgress gets the last progress once more at the end.
async function extraction(archivePath, targetFolder, password, keyed, options) {
  const signal = signalOf(options);
  const limits = limitsOf(options);
  const onProgress = onProgressOf(options);
  const requireSignature = requireSignatureOf(options);
  const abortFlag = new Int32Array(new SharedArrayBuffer(4));
  const nativeOptions = {
    abort: abortFlag,
    limits,
    progress: onProgress !== undefined,
    keyed,
    threads: extractThreads,
    requireSignature,
  };
  const { written, skipped, progress } = await pool.run({
    op: 'extract',
    args: [archivePath, targetFolder, password, nativeOptions],
    lane: folderLane(targetFolder),
    signal,
    abortFlag,
    onProgress,
  });
  if (onProgress) onProgress(progress);
  return { written, skipped };
}

/** u in a worker: resolves with the report { written, skipped }. */
async function extract(...all) {
  const [args, options] = splitOptions(all, 3);
  // A call that fails the argument test is handed to u itself, which throws
  // its own error before it does anything else.
  if (!passesArgumentTest(args, 3)) return addon.u(...args);
  return extraction(args[0], args[1], args[2], false, options);
}

/** e in a worker: resolves with the report { written, skipped }. The provider is called now. */
async function extractWithKey(...all) {
  const [args, options] = splitOptions(all, 2);
  if (!passesArgumentTest(args, 2)) return addon.e(...args);
  signalOf(options);
  limitsOf(options);
  onProgressOf(options);
  requireSignatureOf(options);
  const key = providedKey();
  // The package password is built from the key in the worker, as e builds it.
  return extraction(args[0], args[1], key, true, options);
}

const typedArrayGetter = (name) =>
  Object.getOwnPropertyDescriptor(Object.getPrototypeOf(Uint8Array.prototype), name).get;
const bufferOf = typedArrayGetter('buffer');
const byteOffsetOf = typedArrayGetter('byteOffset');
const byteLengthOf = typedArrayGetter('byteLength');

/** d in a worker: resolves with the decoded text. The provider is called now. */
async function decode(payload, options) {
  // What d refuses before it calls the provider (no typed array, fewer than
  // two bytes) is left to d itself, which throws at once.
  if (!types.isTypedArray(payload) || byteLengthOf.call(payload) < 2) return addon.d(payload);
  const signal = signalOf(typeof options === 'object' && options !== null ? options : undefined);
  // Copied before the provider runs, as d does: the provider may change the buffer.
  const bytes = new Uint8Array(byteLengthOf.call(payload));
  bytes.set(new Uint8Array(bufferOf.call(payload), byteOffsetOf.call(payload), bytes.length));
  const key = providedKey();
  return pool.run({ op: 'd', args: [bytes], key, lane: DECODE_LANE, transfer: [bytes.buffer], signal });
}

module.exports = { configure, extract, extractWithKey, decode };
