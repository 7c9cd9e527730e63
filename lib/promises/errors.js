// Errors cross from a worker as plain data and are rebuilt on the calling
// thread: the structured clone of postMessage keeps an Error's class and
// message but drops own properties such as `code` and `resultCode`. A
// system error behind a failure (its `cause`: the module's out-of-resources
// failure) crosses with its message, `code`, `errno` and `syscall`.
'use strict';

const classes = { Error, TypeError, RangeError, SyntaxError, ReferenceError, EvalError, URIError };
// `entry` and `system` come from the native extraction entry (the entry at
// fault; the system's error, which lib/promises.js makes the `cause`), and
// `inflateResults` from the native decoding entry.
const carried = ['code', 'resultCode', 'entry', 'system', 'inflateResults'];
const carriedOfCause = ['code', 'errno', 'syscall'];

function toData(thrown) {
  if (thrown instanceof Error) {
    const data = {
      error: true,
      className: thrown.constructor?.name,
      name: thrown.name,
      message: thrown.message,
    };
    for (const key of carried) if (key in thrown) data[key] = thrown[key];
    if (thrown.cause instanceof Error) {
      data.cause = { message: thrown.cause.message };
      for (const key of carriedOfCause) {
        if (key in thrown.cause) data.cause[key] = thrown.cause[key];
      }
    }
    return data;
  }
  // A thrown value that is no Error goes as it is when it can be cloned.
  try {
    return { error: false, value: structuredClone(thrown) };
  } catch {
    return { error: false, value: String(thrown) };
  }
}

function fromData(data) {
  if (!data.error) return data.value;
  const Class = Object.hasOwn(classes, data.className) ? classes[data.className] : Error;
  const error = new Class(data.message);
  if (error.name !== data.name) {
    Object.defineProperty(error, 'name', { value: data.name, writable: true, configurable: true });
  }
  for (const key of carried) if (key in data) error[key] = data[key];
  if (data.cause !== undefined) {
    const cause = new Error(data.cause.message);
    for (const key of carriedOfCause) if (key in data.cause) cause[key] = data.cause[key];
    Object.defineProperty(error, 'cause', { value: cause, writable: true, configurable: true });
  }
  return error;
}

class AbortError extends Error {
  constructor(signal) {
    super('The operation was aborted', { cause: signal.reason });
    this.name = 'AbortError';
    this.code = 'ABORT_ERR';
  }
}

class WorkerExitedError extends Error {
  constructor(exitCode, cause) {
    super(
      `The worker thread running this call exited (code ${exitCode}) before it answered`,
      cause ? { cause } : undefined,
    );
    this.code = 'ERR_ADDON_WORKER_EXITED';
    this.exitCode = exitCode;
  }
}

// The errors that the synchronous exports throw for their arguments before
// they do anything else, with the same class, message and code, for the
// promise forms to reject with rather than call an export to have them.
function withCode(error, code) {
  error.code = code;
  return error;
}

// u's and e's: `why` is 'count' (a wrong number of arguments) or 'type' (an
// argument that is no primitive string).
function argumentsError(why) {
  const message = why === 'count' ? 'Wrong number of arguments' : 'Wrong arguments';
  return withCode(new TypeError(message), 'ERR_ADDON_ARGUMENTS');
}

// d's: `why` is 'type' (no typed array: the host's own error, with no code)
// or 'short' (`length` bytes, fewer than the payload's header).
function payloadError(why, length) {
  if (why === 'type') return new Error('Invalid argument');
  const message = `Payload too short: expected at least 2 bytes, got ${length}`;
  return withCode(new TypeError(message), 'ERR_ADDON_PAYLOAD_TOO_SHORT');
}

module.exports = {
  toData,
  fromData,
  AbortError,
  WorkerExitedError,
  argumentsError,
  payloadError,
};
