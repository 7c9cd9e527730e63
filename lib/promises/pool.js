// The worker pool behind the promise forms.
//
// - Workers are made on first use, at most `maxWorkers` of them. A worker
//   that has had no call for `idleMs` (5 s) ends, so a process that made
//   many calls gives its threads and their memory back. A worker is
//   referenced while it runs a call and unreferenced when idle, so an idle
//   pool never keeps the process alive and a running call is never cut off
//   by the event loop running dry.
// - Calls run in the order they were made. Calls on the same lane (the same
//   target folder; all decodes share one) run one after another: a call
//   starts only when every earlier call of its lane has really ended.
// - An aborted call that has not started is dropped and rejected at once.
//   A running call with an abort flag (an Int32Array over a
//   SharedArrayBuffer that the native work reads: the walk between entries
//   and while it copies, the decoding between inflate passes) gets the flag
//   set and is rejected once its worker answers, that is once the native
//   work has stopped. A running call without one (the pool's tests have
//   such) cannot be stopped: it is rejected at once, its worker and lane
//   stay taken until it ends, and its result is dropped.
// - A call's progress reports ({ id, progress } from its worker, which the
//   native walk makes at most every 100 ms) go to its onProgress, on this
//   thread, as they come; an exception there
//   stops the call as an abort does, and is the rejection. A call marked
//   `resultStands` (an all-or-nothing extraction, whose target has changed
//   once it succeeds) resolves with its value when its worker answers with
//   one, stopped or not: the abort came too late to stop it.
// - A worker that exits fails only the call it held and is replaced by the
//   next call that needs one.
'use strict';

const { Worker } = require('node:worker_threads');
const { fromData, AbortError, WorkerExitedError } = require('./errors');

const IDLE_MS = 5000;

class Pool {
  constructor(workerFile, maxWorkers = 2, { idleMs = IDLE_MS } = {}) {
    this.workerFile = workerFile;
    this.maxWorkers = maxWorkers;
    this.idleMs = idleMs;
    this.workers = []; // { worker, job, exitCause }
    this.pending = []; // jobs not started, in call order
    this.busyLanes = new Set();
    this.nextId = 1;
  }

  setMaxWorkers(count) {
    this.maxWorkers = count;
    for (const slot of this.workers.filter((s) => s.job === null)) {
      if (this.workers.length <= count) break;
      this.retire(slot);
    }
    this.dispatch();
  }

  // job: { op, args, key?, lane?, transfer?, signal?, abortFlag?, onProgress?, resultStands? };
  // resolves with the operation's value or rejects with its error.
  run({ op, args, key, lane, transfer = [], signal, abortFlag, onProgress, resultStands = false }) {
    // The signal may have fired since the caller looked (in the key provider, say).
    if (signal?.aborted) return Promise.reject(new AbortError(signal));
    return new Promise((resolve, reject) => {
      const job = {
        id: this.nextId++,
        op,
        args,
        key,
        lane,
        transfer,
        resolve,
        reject,
        settled: false,
        running: false,
        abortFlag,
        onProgress,
        stopped: undefined,
        resultStands,
      };
      if (signal) {
        const onAbort = () => this.abort(job, signal);
        signal.addEventListener('abort', onAbort, { once: true });
        job.release = () => signal.removeEventListener('abort', onAbort);
      }
      this.pending.push(job);
      this.dispatch();
    });
  }

  dispatch() {
    const blocked = new Set(this.busyLanes);
    for (let n = 0; n < this.pending.length; ) {
      const job = this.pending[n];
      if (job.lane !== undefined && blocked.has(job.lane)) {
        n++;
        continue;
      }
      const slot = this.freeSlot();
      if (slot === undefined) return;
      this.pending.splice(n, 1);
      if (job.lane !== undefined) {
        blocked.add(job.lane);
        this.busyLanes.add(job.lane);
      }
      this.start(slot, job);
    }
  }

  freeSlot() {
    const idle = this.workers.find((slot) => slot.job === null);
    if (idle !== undefined || this.workers.length >= this.maxWorkers) return idle;
    return this.spawn();
  }

  spawn() {
    const slot = {
      worker: new Worker(this.workerFile),
      job: null,
      exitCause: undefined,
      idle: undefined,
    };
    slot.worker.unref();
    slot.worker.on('message', (reply) => {
      if (reply.progress !== undefined) this.progressed(slot, reply);
      else this.answered(slot, reply);
    });
    slot.worker.on('error', (error) => {
      slot.exitCause = error;
    });
    slot.worker.on('exit', (code) => this.exited(slot, code));
    this.workers.push(slot);
    return slot;
  }

  start(slot, job) {
    clearTimeout(slot.idle);
    slot.idle = undefined;
    job.running = true;
    slot.job = job;
    slot.worker.ref();
    slot.worker.postMessage({ id: job.id, op: job.op, args: job.args, key: job.key }, job.transfer);
    job.args = job.key = undefined; // the worker has them now
  }

  progressed(slot, { id, progress }) {
    const job = slot.job;
    if (job === null || job.id !== id || job.settled || job.stopped !== undefined) return;
    if (!job.onProgress) return;
    try {
      job.onProgress(progress);
    } catch (thrown) {
      this.stop(job, thrown);
    }
  }

  // Asks the native walk to stop; the call rejects with `reason` once its
  // worker answers.
  stop(job, reason) {
    if (job.stopped !== undefined) return;
    job.stopped = { reason };
    Atomics.store(job.abortFlag, 0, 1);
  }

  answered(slot, { id, value, failure }) {
    const job = slot.job;
    if (job === null || job.id !== id) return;
    this.finish(slot);
    if (job.stopped !== undefined && !(job.resultStands && failure === undefined)) {
      this.settle(job, () => job.reject(job.stopped.reason));
    } else if (failure === undefined) this.settle(job, () => job.resolve(value));
    else this.settle(job, () => job.reject(fromData(failure)));
    if (this.workers.length > this.maxWorkers) this.retire(slot);
    this.dispatch();
    if (slot.job === null && this.workers.includes(slot)) this.idleFrom(slot);
  }

  // An idle worker ends once it has waited `idleMs` for a call.
  idleFrom(slot) {
    clearTimeout(slot.idle);
    slot.idle = setTimeout(() => {
      if (slot.job === null) this.retire(slot);
    }, this.idleMs);
    slot.idle.unref();
  }

  exited(slot, code) {
    clearTimeout(slot.idle);
    const index = this.workers.indexOf(slot);
    if (index !== -1) this.workers.splice(index, 1);
    const job = slot.job;
    if (job !== null) {
      this.finish(slot);
      this.settle(job, () => job.reject(new WorkerExitedError(code, slot.exitCause)));
    }
    this.dispatch();
  }

  finish(slot) {
    const job = slot.job;
    slot.job = null;
    slot.worker.unref();
    if (job.lane !== undefined) this.busyLanes.delete(job.lane);
  }

  retire(slot) {
    clearTimeout(slot.idle);
    const index = this.workers.indexOf(slot);
    if (index !== -1) this.workers.splice(index, 1);
    slot.worker.terminate();
  }

  abort(job, signal) {
    if (job.settled) return;
    if (job.running && job.abortFlag !== undefined) {
      this.stop(job, new AbortError(signal));
      return;
    }
    if (!job.running) {
      this.pending.splice(this.pending.indexOf(job), 1);
      job.args = job.key = undefined;
    }
    this.settle(job, () => job.reject(new AbortError(signal)));
    if (!job.running) this.dispatch();
  }

  settle(job, done) {
    if (job.settled) return;
    job.settled = true;
    job.release?.();
    done();
  }
}

module.exports = { Pool, IDLE_MS };
