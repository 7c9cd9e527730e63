// Types of addon/promises: e, u and d in worker threads. Every function
// returns a promise and never throws: what the synchronous export would
// throw (its argument errors included) becomes the rejection, with the same
// class, message and code.
//
// AbortSignal is Node's: the reference makes these types compile wherever
// the application leaves Node's types out of its `types` option.
/// <reference types="node" />

/** Any typed array: what `d` accepts (a DataView is refused). */
export type Payload = import('./index.js').PayloadBytes;

export interface CallOptions {
  /**
   * Rejects the promise with an AbortError (code "ABORT_ERR") when aborted.
   * A queued call is dropped at once. A running extraction stops at the next
   * entry (entries written before stay, the one in progress leaves nothing)
   * and the promise rejects once it has stopped. A running decode cannot be
   * stopped: it rejects at once and runs on in its worker.
   */
  signal?: AbortSignal;
}

/** Bounds a package must keep; each a non-negative safe integer (else a RangeError). */
export interface ExtractionLimits {
  /** The uncompressed sizes that the central directory declares for the file entries, summed. */
  bytes?: number;
  /** The central directory's records, folders included. */
  entries?: number;
  /** The folders above a file ("a/b/c.txt" has 2); a deeper entry is skipped with reason "depth". */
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
  /** A package over `bytes` or `entries` is refused (code "ERR_ADDON_LIMIT") before anything is written. */
  limits?: ExtractionLimits;
  /**
   * Called on this thread at most every 100 ms while the package is written
   * and once at the end. What it throws stops the extraction as an abort
   * does, and the promise rejects with it.
   */
  onProgress?: (progress: ExtractionProgress) => void;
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

/** What an extraction wrote and skipped; names as the module read them (U+FFFD for bytes that are not UTF-8). */
export interface ExtractionReport {
  written: string[];
  skipped: { name: string; reason: SkipReason }[];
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

/** `u(archivePath, targetFolder, password)` in a worker; resolves with what was written and skipped. */
export function extract(
  archivePath: string,
  targetFolder: string,
  password: string,
  options?: ExtractionOptions,
): Promise<ExtractionReport>;

/** `e(archivePath, targetFolder)` in a worker; the key provider is called at once, on this thread. */
export function extractWithKey(
  archivePath: string,
  targetFolder: string,
  options?: ExtractionOptions,
): Promise<ExtractionReport>;

/** `d(payload)` in a worker; the key provider is called at once, on this thread. */
export function decode(payload: Payload, options?: CallOptions): Promise<string>;
