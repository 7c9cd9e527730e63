// Types of addon/promises: e, u and d in worker threads. Every function
// returns a promise and never throws: what the synchronous export would
// throw (its argument errors included) becomes the rejection, with the same
// class, message and code.

/** Any typed array: what `d` accepts (a DataView is refused). */
export type Payload = import('./index.js').PayloadBytes;

export interface CallOptions {
  /**
   * Rejects the promise with an AbortError (code "ABORT_ERR") when aborted.
   * A call that has started runs on to its end in its worker; the next call
   * on the same target folder waits for it.
   */
  signal?: AbortSignal;
}

export interface PoolOptions {
  /**
   * The largest number of worker threads (an integer from 1 to 64; default 2).
   * A worker that has had no call for 5 s ends; the next call makes a new one.
   */
  maxWorkers?: number;
}

/** Sets the pool's options and returns those in force; a RangeError for a bad value. */
export function configure(options?: PoolOptions): { maxWorkers: number };

/** `u(archivePath, targetFolder, password)` in a worker. */
export function extract(
  archivePath: string,
  targetFolder: string,
  password: string,
  options?: CallOptions,
): Promise<true>;

/** `e(archivePath, targetFolder)` in a worker; the key provider is called at once, on this thread. */
export function extractWithKey(archivePath: string, targetFolder: string, options?: CallOptions): Promise<true>;

/** `d(payload)` in a worker; the key provider is called at once, on this thread. */
export function decode(payload: Payload, options?: CallOptions): Promise<string>;
