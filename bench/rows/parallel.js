// The promise form's extract with its default threads (extractThreads, the
// parallel walk), timed from the call to the resolved promise, against the
// fastest of unzip, bsdtar and 7-Zip (whole processes) and against u, on
// the packages of extraction.js and one package of a single 200 MiB entry,
// plain and under ZipCrypto (the entry streams through the pipeline);
// then the peak memory of a process that extracts 20 files of 10 MiB with
// four threads. In the Windows node.exe under Wine the native peers do not
// run: there extract with its default threads and with one thread is timed
// against adm-zip and u in the same process, on extraction.js's Windows
// packages.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { performance } = require('node:perf_hooks');
const { addon } = require('../../scripts/built-module');
const { median, extractionPlace, fileSystemOf } = require('../harness');
const { makePackage } = require('../../tools');
const { fixtures } = require('./extraction');

const { SCALE, PASSWORD, packages, processTools, largeContent, countFiles, loadAdmZip } = fixtures;
const notes = [];

// The goals against the fastest native tool, on a disk's file system; in
// memory (tmpfs) the rows are shown without them.
const GOALS =
  fileSystemOf(os.tmpdir()) === 'tmpfs'
    ? {}
    : { many: 0.3, 'many-enc': 0.3, tiny: 0.35, large: 0.2, 'large-enc': 0.25, single: 0.6 };
// Under Wine: extract with its default threads against adm-zip on the small files.
const WINE_GOALS = { many: 0.15, 'many-enc': 0.15 };

async function timeOnce(run, zip, work, password, expected) {
  const dest = fs.mkdtempSync(path.join(work, 'out-'));
  const start = performance.now();
  await run(zip, dest, password);
  const ms = performance.now() - start;
  const files = countFiles(dest);
  fs.rmSync(dest, { recursive: true, force: true });
  if (files !== expected) throw new Error(`wrote ${files} of ${expected} files`);
  return ms;
}

async function timeAll(list, zip, work, password, rounds, expected) {
  const times = new Map(list.map((t) => [t.name, []]));
  for (let round = -1; round < rounds; round++) {
    const order = round % 2 === 0 ? list : [...list].reverse();
    for (const tool of order) {
      const ms = await timeOnce(tool.run, zip, work, password, expected);
      if (round >= 0) times.get(tool.name).push(ms);
    }
  }
  return new Map([...times].map(([name, ms]) => [name, median(ms)]));
}

// Peak resident memory of a fresh process that extracts `zip` once with the
// promise form and `threads` threads, in MiB.
function peakMemory(zip, work, threads) {
  const dest = path.join(work, 'peak');
  const promisesFile = path.join(__dirname, '..', '..', 'lib', 'promises.js');
  const script = `
    const promises = require(${JSON.stringify(promisesFile)});
    promises.configure({ extractThreads: ${threads} });
    promises.extract(process.argv[1], process.argv[2], '').then(() => {
      // VmHWM, the peak of this process's own memory: maxRSS would count the
      // parent's, which a spawned child inherits on Linux.
      const status = require('node:fs').readFileSync('/proc/self/status', 'utf8');
      console.log(/VmHWM:\\s+(\\d+) kB/.exec(status)[1]);
    });`;
  const run = spawnSync(process.execPath, ['-e', script, zip, dest], { encoding: 'utf8' });
  fs.rmSync(dest, { recursive: true, force: true });
  if (run.status !== 0) throw new Error(`peak memory run failed: ${run.stderr}`);
  return Number(run.stdout.trim()) / 1024;
}

// The Windows build in the Windows node.exe: extract with the default
// extractThreads and with one thread (the walk of u, behind the worker hop)
// against u and adm-zip's extractAllTo, all in this process.
async function runUnderWine() {
  const AdmZip = loadAdmZip();
  const promises = require('../../lib/promises');
  const { extractThreads } = promises.configure();
  notes.push(
    `Windows build under Wine: extractThreads ${extractThreads} (default) on ` +
      `${os.availableParallelism()} cores, ` +
      'shared with whatever else runs; unzip, bsdtar and 7-Zip are not run.',
  );
  const withThreads = (threads) => (zip, dest, pw) => {
    promises.configure({ extractThreads: threads });
    return promises.extract(zip, dest, pw ?? '');
  };
  const forms = [
    { name: 'extract', label: 'extract', run: withThreads(extractThreads) },
    { name: 'extract-1', label: 'extract, extractThreads 1', run: withThreads(1) },
  ];
  const peers = [{ name: 'u', run: async (zip, dest, pw) => addon.u(zip, dest, pw ?? '') }];
  if (AdmZip) {
    peers.push({
      name: 'adm-zip extractAllTo',
      run: async (zip, dest, pw) => new AdmZip(zip).extractAllTo(dest, true, false, pw),
    });
  } else {
    notes.push('adm-zip is missing: npm install (it is a devDependency)');
  }
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-bench-parallel-'));
  const results = [];
  try {
    for (const p of packages()) {
      const entries = p.entries();
      const zip = path.join(work, `${p.key}.zip`);
      await makePackage(entries, zip, p.password ? { password: p.password } : null);
      const medians = await timeAll(
        [...forms, ...peers],
        zip,
        work,
        p.password,
        p.rounds,
        entries.length,
      );
      fs.rmSync(zip);
      for (const form of forms) {
        for (const peer of peers) {
          const ours = medians.get(form.name);
          const theirs = medians.get(peer.name);
          const goal =
            form.name === 'extract' && peer.name.startsWith('adm-zip')
              ? WINE_GOALS[p.key]
              : undefined;
          results.push({
            name: `${form.label}, ${p.label}`,
            peer: peer.name,
            oursMs: ours,
            theirsMs: theirs,
            ratio: ours / theirs,
            goal,
          });
        }
      }
    }
  } finally {
    promises.configure({ extractThreads });
    fs.rmSync(work, { recursive: true, force: true });
  }
  return results;
}

module.exports = {
  title:
    process.platform === 'win32'
      ? `promises.extract with the default extractThreads and with one thread against u and ` +
        `adm-zip (Windows build under Wine, ${extractionPlace()})`
      : `promises.extract with the default extractThreads against unzip, bsdtar, 7-Zip and u ` +
        `(${extractionPlace()})`,
  async run() {
    if (process.platform === 'win32') return runUnderWine();
    const promises = require('../../lib/promises');
    const { extractThreads } = promises.configure();
    notes.push(
      `extractThreads ${extractThreads} (default) on ${os.availableParallelism()} cores, shared ` +
        `with whatever else runs.`,
    );
    const list = [
      { name: 'extract', run: (zip, dest, pw) => promises.extract(zip, dest, pw ?? '') },
      { name: 'u', run: async (zip, dest, pw) => addon.u(zip, dest, pw ?? '') },
      ...processTools().map((tool) => ({ ...tool, run: async (...args) => tool.run(...args) })),
    ];
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-bench-parallel-'));
    const results = [];
    try {
      const all = [
        ...packages(),
        {
          key: 'single',
          label: 'one entry of 200 MiB',
          entries: () => [{ name: 'single.bin', data: largeContent(3, 200 * 1024 * 1024) }],
          rounds: 3,
        },
        {
          key: 'single-enc',
          label: 'one entry of 200 MiB, ZipCrypto',
          entries: () => [{ name: 'single.bin', data: largeContent(3, 200 * 1024 * 1024) }],
          password: PASSWORD,
          rounds: 3,
        },
      ];
      for (const p of all) {
        const entries = p.entries();
        const zip = path.join(work, `${p.key}.zip`);
        await makePackage(entries, zip, p.password ? { password: p.password } : null);
        const medians = await timeAll(list, zip, work, p.password, p.rounds, entries.length);
        const ours = medians.get('extract');
        const natives = list.filter((t) => t.native).map((t) => [t.name, medians.get(t.name)]);
        const fastest = natives.reduce((best, n) => (best && best[1] <= n[1] ? best : n), null);
        for (const tool of list.slice(1)) {
          const theirs = medians.get(tool.name);
          const goal = fastest && tool.name === fastest[0] ? GOALS[p.key] : undefined;
          results.push({
            name: `extract, ${p.label}`,
            peer: tool.name,
            oursMs: ours,
            theirsMs: theirs,
            ratio: ours / theirs,
            goal,
          });
        }
        if (p.key === 'large') {
          const mib = peakMemory(zip, work, 4);
          notes.push(
            `peak memory (VmHWM of the whole process), extract of ${SCALE.large} x ` +
              `${SCALE.largeMiB} MiB with 4 threads: ${mib.toFixed(0)} MiB (goal under 150)`,
          );
        }
        fs.rmSync(zip);
      }
    } finally {
      fs.rmSync(work, { recursive: true, force: true });
    }
    return results;
  },
  notes() {
    const peers =
      process.platform === 'win32'
        ? 'u and adm-zip in this process'
        : 'unzip, bsdtar and 7-Zip as whole processes';
    return [`extract is timed from the call to the resolved promise; ${peers}.`, ...notes];
  },
};
