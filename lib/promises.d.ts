// Types of addon/promises: e, u and d in worker threads. Every function
// returns a promise and never throws: what the synchronous export would
// throw (its argument errors included) becomes the rejection, with the same
// class, message and code. An extraction's errors also name the package
// (`path`), the entry at fault (`entry`) and the system's error (`cause`);
// a package that can't be opened has a code of its own (missing,
// unreadable, no package, damaged), and a ZipCrypto entry's check byte tells
// a wrong password (ERR_ADDON_WRONG_PASSWORD). Every rejection's stack holds
// the caller's frames. Options are checked strictly: an unknown key is a
// TypeError ERR_ADDON_OPTION, a value of the wrong type a TypeError
// ERR_INVALID_ARG_TYPE, a number out of range a RangeError ERR_OUT_OF_RANGE.
//
// These types need nothing but TypeScript's own library (es2022): the
// signal is declared by the shape this module uses of it, which Node's
// AbortSignal has, so an application compiles them without @types/node.

/** Any typed array: what `d` accepts (a DataView is refused). */
export type Payload = import('./index.js').PayloadBytes;

/** What the promise forms use of an AbortSignal; at run time the signal must be one. */
export interface AbortSignalLike {
  readonly aborted: boolean;
  readonly reason: unknown;
  addEventListener(type: 'abort', listener: () => void, options?: { once?: boolean }): void;
  removeEventListener(type: 'abort', listener: () => void): void;
}

export interface CallOptions {
  /**
   * Rejects the promise with an AbortError (code "ABORT_ERR") when aborted.
   * A queued call is dropped at once. A running extraction stops within the
   * entry it is writing (at least once per MiB of its output; entries written
   * before stay, the one in progress leaves nothing), a running decode
   * between two inflate passes, and the promise rejects once the work has
   * stopped.
   */
  signal?: AbortSignalLike;
}

/**
 * Bounds a package must keep; each a non-negative safe integer (another number: a RangeError; no
 * number: a TypeError).
 */
export interface ExtractionLimits {
  /** The uncompressed sizes that the central directory declares for the file entries, summed. */
  bytes?: number;
  /** The central directory's records, folders included. */
  entries?: number;
  /**
   * The folders above a file ("a/b/c.txt" has 2); a deeper entry is skipped with reason "depth".
   */
  depth?: number;
}

/** How far an extraction has come: entries dealt with and their declared uncompressed bytes. */
export interface ExtractionProgress {
  entries: number;
  entriesTotal: number;
  bytes: number;
  bytesTotal: number;
}

export interface ExtractionOptions extends CallOptions {
  /**
   * A package over `bytes` or `entries` is refused (code "ERR_ADDON_LIMIT") before anything is
   * written.
   */
  limits?: ExtractionLimits;
  /**
   * Called on this thread at most every 100 ms while the package is written
   * and once at the end. What it throws stops the extraction as an abort
   * does, and the promise rejects with it.
   */
  onProgress?: (progress: ExtractionProgress) => void;
  /**
   * All or nothing: the package is written into a hidden staging folder beside the target and
   * takes the target's name in one step once every entry is written and checked; a failure, a
   * limit or an abort removes it, and the target stays as it was. 'create': the target must not
   * exist (else code "ERR_ADDON_TARGET_EXISTS", also when it appears during the call).
   * 'replace': an existing folder is replaced whole and its old tree removed (on Windows the
   * target is missing for a moment; a file held open inside it rejects with code
   * "ERR_ADDON_TARGET_IN_USE").
   */
  atomic?: 'create' | 'replace';
  /**
   * true: an unsigned package is refused ("Package signature missing", code
   * "ERR_ADDON_SIGNATURE_MISSING") even where the build accepts one. It only
   * tightens: false changes nothing a build requires.
   */
  requireSignature?: boolean;
}

/** Why an entry was not written. */
export type SkipReason =
  | 'traversal'
  | 'invalid-name'
  | 'reserved-name'
  | 'depth'
  | 'in-the-way'
  | 'package-itself'
  | 'not-written'
  | 'unreadable-record';

/**
 * What an extraction wrote and skipped; names as the module read them (U+FFFD for bytes that are
 * not UTF-8).
 */
export interface ExtractionReport {
  written: string[];
  skipped: { name: string; reason: SkipReason }[];
  /**
   * With `atomic: 'replace'`: how long the old tree took to remove, in milliseconds (0 without
   * one).
   */
  oldTreeRemovalMs?: number;
}

export interface PoolOptions {
  /**
   * The largest number of worker threads (an integer from 1 to 64; default 2).
   * A worker that has had no call for 5 s ends; the next call makes a new one.
   */
  maxWorkers?: number;
  /**
   * The threads that read, decrypt, inflate and check one extraction's entries, the worker's
   * own included (an integer from 1 to 64; default the cores but one, at most 4). Files are
   * still made and put in place one by one, in the package's order, with the same result;
   * 1 does it all on the worker's thread, which suits a slow disk.
   */
  extractThreads?: number;
}

/** Sets the pool's options and returns those in force; a RangeError for a bad value. */
export function configure(options?: PoolOptions): { maxWorkers: number; extractThreads: number };

/**
 * `u(archivePath, targetFolder, password)` in a worker; resolves with what was written and skipped.
 */
export function extract(
  archivePath: string,
  targetFolder: string,
  password: string,
  options?: ExtractionOptions,
): Promise<ExtractionReport>;

/**
 * `e(archivePath, targetFolder)` in a worker; the key provider is called at once, on this thread.
 */
export function extractWithKey(
  archivePath: string,
  targetFolder: string,
  options?: ExtractionOptions,
): Promise<ExtractionReport>;

/**
 * `d(payload)` in a worker; the key provider is called at once, on this thread. Nothing is
 * written to standard output: a failure of the decoding carries the passes' codes as
 *   `inflateResults`.
 */
export function decode(payload: Payload, options?: CallOptions): Promise<string>;
