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
const util = require('node:util');
const { types } = util;
const addon = require('./promises/addon');
const { Pool } = require('./promises/pool');
const { AbortError, argumentsError, payloadError } = require('./promises/errors');

const providedKey = addon.i[Symbol.for('addon.providedKey')];
// The most threads one extraction reads with, as the native side bounds them.
const MOST_EXTRACT_THREADS = addon.i[Symbol.for('addon.mostThreads')];
const pool = new Pool(path.join(__dirname, 'promises', 'worker.js'));

// Calls on one target folder run one after another. Decodes write nothing
// to standard output (their pass codes come with a failure), so they share
// no lane.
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
  const isOptions = last === undefined || (typeof last === 'object' && last !== null);
  if (args.length === count + 1 && isOptions) return [args.slice(0, count), last];
  return [args, undefined];
}

// The error that u and e throw for these arguments before anything else,
// tested as they test them: the count first, then that each is a string.
// Undefined when they pass.
function argumentsErrorOf(args, count) {
  if (args.length !== count) return argumentsError('count');
  if (!args.every((arg) => typeof arg === 'string')) return argumentsError('type');
  return undefined;
}

// The error that d throws for a payload before it calls the provider: one
// that is no typed array, or one of fewer bytes than its header. Undefined
// when it passes.
function payloadErrorOf(payload) {
  if (!types.isTypedArray(payload)) return payloadError('type');
  const length = byteLengthOf.call(payload);
  if (length < 2) return payloadError('short', length);
  return undefined;
}

// An error of a bad option, with Node's code for its kind.
function optionError(Class, code, message) {
  const error = new Class(message);
  error.code = code;
  return error;
}

function typeError(name, what, value) {
  const got = value === null ? 'null' : typeof value;
  const message = `The "${name}" option must be ${what}, got ${got}`;
  return optionError(TypeError, 'ERR_INVALID_ARG_TYPE', message);
}

// The checks of one option's value: each takes the value and the option's
// name (as "limits.depth") and answers the value to use, or throws.
function checkSignal(value, name) {
  if (!(value instanceof AbortSignal)) throw typeError(name, 'an AbortSignal', value);
  return value;
}

function checkBoolean(value, name) {
  if (typeof value !== 'boolean') throw typeError(name, 'a boolean', value);
  return value;
}

function checkFunction(value, name) {
  if (typeof value !== 'function') throw typeError(name, 'a function', value);
  return value;
}

// A number that must be an integer from `least` to `most`.
function checkInteger(least, most, description) {
  return (value, name) => {
    if (typeof value !== 'number') throw typeError(name, 'of type number', value);
    if (!Number.isInteger(value) || value < least || value > most) {
      const message = `${name} must be ${description}, got ${String(value)}`;
      throw optionError(RangeError, 'ERR_OUT_OF_RANGE', message);
    }
    return value;
  };
}

// One of the strings of `choices`.
function checkChoice(choices) {
  const listed = choices.map((choice) => `'${choice}'`).join(' or ');
  return (value, name) => {
    if (typeof value !== 'string') throw typeError(name, listed, value);
    if (!choices.includes(value)) {
      const message = `The "${name}" option must be ${listed}, got '${value}'`;
      throw optionError(TypeError, 'ERR_INVALID_ARG_VALUE', message);
    }
    return value;
  };
}

function checkObject(rules) {
  return (value, name) => checkedOptions(value, rules, name);
}

const MAX_WORKERS = 64;
const checkLimit = checkInteger(0, Number.MAX_SAFE_INTEGER, 'a non-negative safe integer');

// Every option the promise forms and configure take, one row per key. A key
// that its table does not list is refused (ERR_ADDON_OPTION), and so is a
// value of the wrong type (ERR_INVALID_ARG_TYPE) or out of range
// (ERR_OUT_OF_RANGE); a key whose value is undefined counts as absent.
const OPTIONS = {
  extract: {
    signal: checkSignal,
    limits: checkObject({ bytes: checkLimit, entries: checkLimit, depth: checkLimit }),
    onProgress: checkFunction,
    // 'create': the target appears whole or not at all; 'replace': it is
    // replaced whole. The walk writes into a staging folder beside it.
    atomic: checkChoice(['create', 'replace']),
    // true refuses an unsigned package even in a build that accepts one;
    // nothing a caller passes loosens what the build requires.
    requireSignature: checkBoolean,
  },
  decode: { signal: checkSignal },
  configure: {
    maxWorkers: checkInteger(1, MAX_WORKERS, `an integer from 1 to ${MAX_WORKERS}`),
    extractThreads: checkInteger(
      1,
      MOST_EXTRACT_THREADS,
      `an integer from 1 to ${MOST_EXTRACT_THREADS}`,
    ),
  },
};

// The options of `rules` that `options` gives, checked; `name` is the
// object's own name ("options", "limits").
function checkedOptions(options, rules, name = 'options') {
  if (options === undefined) return {};
  if (typeof options !== 'object' || options === null) {
    throw typeError(name, 'an object', options);
  }
  const prefix = name === 'options' ? '' : `${name}.`;
  for (const key of Object.keys(options)) {
    if (!Object.hasOwn(rules, key)) {
      throw optionError(TypeError, 'ERR_ADDON_OPTION', `Unknown option "${prefix}${key}"`);
    }
  }
  const checked = {};
  for (const [key, check] of Object.entries(rules)) {
    const value = options[key];
    if (value !== undefined) checked[key] = check(value, `${prefix}${key}`);
  }
  return checked;
}

function throwIfAborted(signal) {
  if (signal?.aborted) throw new AbortError(signal);
}

// Threads that read, inflate and check one extraction's entries, the
// worker's own included (1: all on the worker's thread). One core is left
// to the calling thread and the rest of the process.
let extractThreads = Math.max(1, Math.min(4, os.availableParallelism() - 1));

/**
 * Sets how many worker threads the promise forms use at most (maxWorkers,
 * 1 to 64, default 2) and how many threads one extraction reads its entries
 * with (extractThreads, 1 to 64). Returns the settings in force; called
 * without options it changes nothing. Both are checked before either changes.
 */
function configure(options) {
  const { maxWorkers, extractThreads: threads } = checkedOptions(options, OPTIONS.configure);
  if (maxWorkers !== undefined) pool.setMaxWorkers(maxWorkers);
  if (threads !== undefined) extractThreads = threads;
  return { maxWorkers: pool.maxWorkers, extractThreads };
}

// The system's error behind a failure ({ code, syscall, errno?, message? }
// from the native side) as Node gives one: "ENOENT: no such file or
// directory, open 'p.zip'" for the package itself and, with its path, for a
// target folder that can't be opened; the system's own text (which names no
// file) for a folder or file inside the target.
const systemErrors = new Map(
  [...util.getSystemErrorMap()].map(([errno, [code, text]]) => [code, { errno, text }]),
);
const PACKAGE_CODES = new Set(['ERR_ADDON_PACKAGE_MISSING', 'ERR_ADDON_PACKAGE_UNREADABLE']);
function systemError({ code, syscall, errno, message }, file) {
  const known = systemErrors.get(code);
  const where = file === undefined ? '' : ` '${file}'`;
  const text = `${code}: ${known?.text ?? 'unknown error'}, ${syscall}${where}`;
  const error = new Error(message ?? text);
  if (errno !== undefined) error.errno = errno;
  else if (known !== undefined) error.errno = known.errno;
  Object.assign(error, { code, syscall });
  if (file !== undefined) error.path = file;
  return error;
}

// The module's own failures of an extraction name the package (`path`),
// the entry at fault where there is one (`entry`, set by the native side)
// and the system's error behind them (`cause`).
function withPackage(error, archivePath, targetFolder) {
  if (!(error instanceof Error) || typeof error.code !== 'string') return error;
  if (!/^ERR_ADDON_/.test(error.code)) return error;
  error.path = archivePath;
  if (error.system !== undefined) {
    const file = PACKAGE_CODES.has(error.code)
      ? archivePath
      : error.code === 'ERR_ADDON_TARGET_FOLDER' ? targetFolder : undefined;
    const cause = systemError(error.system, file);
    delete error.system;
    Object.defineProperty(error, 'cause', { value: cause, writable: true, configurable: true });
  }
  return error;
}

// Runs the native extraction entry in a worker: the walk reads the abort
// flag between entries, so an abort (or an exception of onProgress) stops it
// there, and the promise settles once it has stopped. Resolves with the
// report; onProgress gets the last progress once more at the end.
async function extraction(archivePath, targetFolder, password, keyed, options) {
  const { signal, limits, onProgress, atomic, requireSignature } = options;
  throwIfAborted(signal);
  const abortFlag = new Int32Array(new SharedArrayBuffer(4));
  const nativeOptions = {
    abort: abortFlag,
    limits,
    progress: onProgress !== undefined,
    keyed,
    threads: extractThreads,
    atomic,
    requireSignature: requireSignature === true,
  };
  let report;
  try {
    report = await pool.run({
      op: 'extract',
      args: [archivePath, targetFolder, password, nativeOptions],
      lane: folderLane(targetFolder),
      signal,
      abortFlag,
      onProgress,
      // Once an atomic call has put its folder in place, that is its outcome.
      resultStands: atomic !== undefined,
    });
  } catch (error) {
    throw withPackage(error, archivePath, targetFolder);
  }
  const { written, skipped, progress, oldTreeRemovalMs } = report;
  if (onProgress) onProgress(progress);
  return atomic === 'replace' ? { written, skipped, oldTreeRemovalMs } : { written, skipped };
}

// The frames of the caller of `form`, taken when the call is made, are added
// to the stack of what the call rejects with: a failure met in a worker, or
// after an await, would otherwise show only this module's frames.
function withCallerStack(form) {
  const name = form.name;
  const wrapped = {
    async [name](...args) {
      const site = {};
      Error.captureStackTrace(site, wrapped);
      try {
        return await form(...args);
      } catch (thrown) {
        addCallerFrames(thrown, site);
        throw thrown;
      }
    },
  }[name];
  return wrapped;
}

function addCallerFrames(thrown, site) {
  if (!(thrown instanceof Error)) return;
  const stack = thrown.stack;
  const frames = String(site.stack).split('\n').slice(1);
  if (typeof stack !== 'string' || frames.length === 0 || stack.includes(frames[0])) return;
  try {
    thrown.stack = `${stack}\n${frames.join('\n')}`;
  } catch {
    // A frozen error keeps its own stack.
  }
}

/** u in a worker: resolves with the report { written, skipped }. */
async function extract(...all) {
  const [args, options] = splitOptions(all, 3);
  const refused = argumentsErrorOf(args, 3);
  if (refused !== undefined) throw refused;
  return extraction(args[0], args[1], args[2], false, checkedOptions(options, OPTIONS.extract));
}

/** e in a worker: resolves with the report { written, skipped }. The provider is called now. */
async function extractWithKey(...all) {
  const [args, options] = splitOptions(all, 2);
  const refused = argumentsErrorOf(args, 2);
  if (refused !== undefined) throw refused;
  const checked = checkedOptions(options, OPTIONS.extract);
  throwIfAborted(checked.signal);
  const key = providedKey();
  // The package password is built from the key in the worker, as e builds it.
  return extraction(args[0], args[1], key, true, checked);
}

const typedArrayGetter = (name) =>
  Object.getOwnPropertyDescriptor(Object.getPrototypeOf(Uint8Array.prototype), name).get;
const bufferOf = typedArrayGetter('buffer');
const byteOffsetOf = typedArrayGetter('byteOffset');
const byteLengthOf = typedArrayGetter('byteLength');

/** d in a worker: resolves with the decoded text. The provider is called now. */
async function decode(payload, options) {
  const refused = payloadErrorOf(payload);
  if (refused !== undefined) throw refused;
  const { signal } = checkedOptions(options, OPTIONS.decode);
  throwIfAborted(signal);
  // Copied before the provider runs, as d does: the provider may change the buffer.
  const bytes = new Uint8Array(byteLengthOf.call(payload));
  bytes.set(new Uint8Array(bufferOf.call(payload), byteOffsetOf.call(payload), bytes.length));
  const key = providedKey();
  // Read between inflate passes: an abort stops the decoding, and the promise
  // settles once it has stopped.
  const abortFlag = new Int32Array(new SharedArrayBuffer(4));
  return pool.run({
    op: 'decode',
    args: [bytes, { abort: abortFlag }],
    key,
    transfer: [bytes.buffer],
    signal,
    abortFlag,
  });
}

module.exports = {
  configure,
  extract: withCallerStack(extract),
  extractWithKey: withCallerStack(extractWithKey),
  decode: withCallerStack(decode),
};
