// The promise forms (addon/promises) against the synchronous exports: the
// price of the worker hop on small calls, and what the calling thread gains
// on a large extraction (its longest event-loop pause while the package is
// written). Run in a child process whose standard output is /dev/null, since
// d writes a "4444:" line per pass; the child reports on file descriptor 3.
//
// The large package holds ADDON_BENCH_PAUSE_MB MB (default 50) of deflated
// files of 100 KiB each.
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { performance } = require('node:perf_hooks');

const pauseMegabytes = Number(process.env.ADDON_BENCH_PAUSE_MB || 50);

async function child() {
  const { addon } = require('../../scripts/built-module');
  const promises = require('../../lib/promises');
  const { median } = require('../harness');
  const { makeZip } = require('../../test/js/support/zip-fixture');
  const { makePayload } = require('../../test/js/support/payloads');

  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-bench-promises-'));
  let folders = 0;
  const fresh = () => path.join(work, `out-${++folders}`);
  try {
    addon.i(() => 'bench key');
    const tiny = path.join(work, 'tiny.zip');
    fs.writeFileSync(tiny, makeZip([{ name: 'a.txt', data: 'tiny package\n' }]));
    let text = '';
    for (let n = 0; text.length < 1024; n++) text += `word${(n * 7919) % 1000} `;
    const payload = makePayload(text.slice(0, 1024));

    // Each round times a batch of sync calls and a batch of awaited promise
    // calls, alternating which goes first; medians of the per-call times.
    async function overhead(name, syncCall, promiseCall, batch = 50, rounds = 21) {
      await promiseCall(); // workers started
      syncCall();
      const sync = [];
      const promised = [];
      const timeSync = () => {
        const start = performance.now();
        for (let n = 0; n < batch; n++) syncCall();
        sync.push((performance.now() - start) / batch);
      };
      const timePromise = async () => {
        const start = performance.now();
        for (let n = 0; n < batch; n++) await promiseCall();
        promised.push((performance.now() - start) / batch);
      };
      for (let r = 0; r < rounds; r++) {
        if (r % 2) {
          timeSync();
          await timePromise();
        } else {
          await timePromise();
          timeSync();
        }
      }
      const oursMs = median(promised);
      const theirsMs = median(sync);
      return { name, peer: 'sync call', oursMs, theirsMs, ratio: oursMs / theirsMs };
    }

    // The longest gap between the turns of a 1 ms timer chain while `work` runs.
    async function longestPause(work) {
      let last = performance.now();
      let longest = 0;
      let ticking = true;
      const tick = () => {
        const now = performance.now();
        longest = Math.max(longest, now - last);
        last = now;
        if (ticking) timer = setTimeout(tick, 1);
      };
      let timer = setTimeout(tick, 1);
      await new Promise((resolve) => setTimeout(resolve, 20));
      await work();
      await new Promise((resolve) => setTimeout(resolve, 5));
      ticking = false;
      clearTimeout(timer);
      return longest;
    }

    const rows = [];
    rows.push(
      await overhead(
        'extract, 1 tiny file',
        () => addon.u(tiny, fresh(), ''),
        () => promises.extract(tiny, fresh(), ''),
      ),
    );
    rows.push(
      await overhead(
        'decode, 1 KiB payload',
        () => addon.d(payload),
        () => promises.decode(payload),
      ),
    );

    const large = path.join(work, 'large.zip');
    const block = Buffer.from(text.repeat(100)).subarray(0, 100 << 10);
    const files = Math.round((pauseMegabytes << 20) / block.length);
    fs.writeFileSync(
      large,
      makeZip(
        Array.from({ length: files }, (_, n) => ({ name: `d${n % 20}/f${n}.txt`, data: block })),
      ),
    );
    // Rounds alternate which form goes first, and each output folder is
    // removed after its run, so the page cache's writeback hits both alike.
    const measured = { sync: [], promise: [] };
    const forms = {
      sync: async (folder) => addon.u(large, folder, ''),
      promise: (folder) => promises.extract(large, folder, ''),
    };
    for (let round = 0; round < 3; round++) {
      for (const form of round % 2 ? ['promise', 'sync'] : ['sync', 'promise']) {
        const folder = fresh();
        let ms = 0;
        const pause = await longestPause(async () => {
          const start = performance.now();
          await forms[form](folder);
          ms = performance.now() - start;
        });
        measured[form].push({ pause, ms });
        fs.rmSync(folder, { recursive: true, force: true });
      }
    }
    const syncPause = median(measured.sync.map((m) => m.pause));
    const promisePause = median(measured.promise.map((m) => m.pause));
    const syncMs = median(measured.sync.map((m) => m.ms));
    const promiseMs = median(measured.promise.map((m) => m.ms));
    rows.push({
      name: `longest event-loop pause, extract ${pauseMegabytes} MB (${files} files)`,
      peer: 'sync call',
      oursMs: promisePause,
      theirsMs: syncPause,
      ratio: promisePause / syncPause,
      durations: { syncMs, promiseMs },
    });
    fs.writeSync(3, JSON.stringify(rows));
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

let durations;
module.exports = {
  title: `addon/promises against the synchronous exports (worker hop; event-loop pause; ` +
    `${require('../harness').extractionPlace()})`,
  run() {
    const run = spawnSync(process.execPath, [__filename, '--child'], {
      stdio: ['ignore', 'ignore', 'inherit', 'pipe'],
      env: process.env,
    });
    if (run.status !== 0) throw new Error(`the promises benchmark child failed (${run.status})`);
    const rows = JSON.parse(run.output[3].toString());
    durations = rows[rows.length - 1].durations;
    return rows;
  },
  notes() {
    return [
      `Medians of 3 rounds; the pause row's extraction took ${durations.syncMs.toFixed(0)} ms ` +
        `synchronously and ` +
        `${durations.promiseMs.toFixed(0)} ms as a promise; ADDON_BENCH_PAUSE_MB sets its size.`,
    ];
  },
};

if (require.main === module && process.argv[2] === '--child') {
  child().catch((error) => {
    console.error(error);
    process.exitCode = 1;
  });
}
