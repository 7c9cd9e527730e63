// The cost of an all-or-nothing extraction: promises.extract with
// `atomic: 'create'` (written into a staging folder, moved into place in one
// rename) against a plain promises.extract into a new folder, on the
// packages of 10,000 small files and 20 files of 10 MiB, on disk; and
// `atomic: 'replace'` over the previous run's folder, whose old tree is
// removed inside the timed call. Each run goes to a new folder; the folders
// are removed outside the timing. ADDON_BENCH_DIR names a folder on the disk
// to measure (default: the system's temporary folder, which must not be a
// RAM disk for the figures to mean "on disk").
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { performance } = require('node:perf_hooks');
const { median } = require('../harness');
const { makePackage } = require('../../tools');
const { fixtures } = require('./extraction');

const { packages, countFiles } = fixtures;
const GOAL = 1.03;
const notes = [];

module.exports = {
  title:
    "promises.extract with atomic: 'create' and 'replace' against a plain extract into a new " +
      "folder",
  async run() {
    const promises = require('../../lib/promises');
    const base = process.env.ADDON_BENCH_DIR || os.tmpdir();
    const work = fs.mkdtempSync(path.join(base, 'addon-bench-atomic-'));
    const results = [];
    try {
      for (const p of packages().filter((q) => q.key === 'many' || q.key === 'large')) {
        const entries = p.entries();
        const zip = path.join(work, `${p.key}.zip`);
        await makePackage(entries, zip, null);
        let runs = 0;
        const replaced = path.join(work, 'replaced');
        const tools = {
          plain: (dest) => promises.extract(zip, dest, ''),
          create: (dest) => promises.extract(zip, dest, '', { atomic: 'create' }),
          // Over the folder of the round before: the old tree goes inside the call.
          replace: () => promises.extract(zip, replaced, '', { atomic: 'replace' }),
        };
        const times = { plain: [], create: [], replace: [] };
        const removals = [];
        const rounds = Math.max(p.rounds, 7);
        const timeOne = async (name) => {
          const dest = path.join(work, `out-${++runs}`);
          const start = performance.now();
          const report = await tools[name](dest);
          const ms = performance.now() - start;
          const written = countFiles(name === 'replace' ? replaced : dest);
          if (written !== entries.length)
            throw new Error(`${name} wrote ${written} of ${entries.length} files`);
          if (name !== 'replace') fs.rmSync(dest, { recursive: true, force: true });
          if (name === 'replace') removals.push(report.oldTreeRemovalMs);
          return ms;
        };
        // plain and create alternate; replace, which removes a whole tree
        // in its call and so leaves the disk busier for the next one, runs
        // in rounds of its own afterwards. The first round of each warms up.
        for (let round = -1; round < rounds; round++) {
          for (const name of round % 2 === 0 ? ['plain', 'create'] : ['create', 'plain']) {
            const ms = await timeOne(name);
            if (round >= 0) times[name].push(ms);
          }
        }
        for (let round = -1; round < rounds; round++) {
          const ms = await timeOne('replace');
          if (round >= 0) times.replace.push(ms);
          else removals.length = 0;
        }
        const plain = median(times.plain);
        for (const name of ['create', 'replace']) {
          const ours = median(times[name]);
          results.push({
            name: `${name}, ${p.label}`,
            peer: 'plain extract',
            oursMs: ours,
            theirsMs: plain,
            ratio: ours / plain,
            goal: name === 'create' ? GOAL : undefined,
          });
        }
        notes.push(
          `${p.label}: the old tree's removal took ${median(removals).toFixed(1)} ms (median) of ` +
            `replace's time.`,
        );
        fs.rmSync(zip);
      }
    } finally {
      fs.rmSync(work, { recursive: true, force: true });
    }
    return results;
  },
  notes() {
    return [
      `Medians of at least 7 rounds in alternating order, on ${os.availableParallelism()} cores ` +
        `shared with whatever else runs.`,
      ...notes,
    ];
  },
};
