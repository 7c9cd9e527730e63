// u against the extractors people reach for: Info-ZIP unzip, libarchive's
// bsdtar and 7-Zip (each a whole process, as they are used) and adm-zip's
// extractAllTo (in this process, like u). Every run extracts into a fresh folder; rounds
// alternate the order of the tools, and medians are compared. The packages
// are written by this script into a temporary folder and removed afterwards.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { performance } = require('node:perf_hooks');
// The build under test: ADDON_MODULE names another one (the Windows build,
// when this runs in the Windows node.exe under Wine).
const { addon } = require('../../scripts/built-module');
const { median, textLike: content, extractionPlace, fileSystemOf } = require('../harness');
const { makePackage } = require('../../tools');

const PASSWORD = 'bench-Passw0rd';
const notes = [];

// Under Wine every file call of the Windows node.exe goes through the Wine
// server, and one run of the Linux-sized packages takes about a minute per
// tool; the Windows row uses fewer and smaller files, in folders of 500, and
// fewer rounds.
const SCALE =
  process.platform === 'win32'
    ? {
        files: 5_000,
        folderSize: 500,
        large: 20,
        largeMiB: 2,
        tiny: 0,
        rounds: 3,
        largeRounds: 3,
        counts: [1_000, 5_000],
      }
    : {
        files: 10_000,
        large: 20,
        largeMiB: 10,
        tiny: 50_000,
        rounds: 7,
        largeRounds: 5,
        counts: [1_000, 10_000, 50_000],
      };
const thousands = (n) => n.toLocaleString('en');

function commandWorks(command, args) {
  const run = spawnSync(command, args, { stdio: 'ignore' });
  return !run.error;
}

function loadAdmZip() {
  try {
    return require('adm-zip');
  } catch {
    return null;
  }
}

// A large block made once and varied per file, so 200 MiB cost one pass of deflate.
let largeBlock = null;
function largeContent(seed, length) {
  // One block per length: a block made for shorter files would cut a longer one short.
  if (largeBlock?.length !== length) largeBlock = content(7, length);
  const out = Buffer.from(largeBlock);
  for (let i = seed; i < length; i += 4093) out[i] = 0x41 + ((i + seed) % 26);
  return out;
}

// Each package's goals: u's time at most this share of the fastest native
// tool's (`native`: on a disk's file system, or `nativeInMemory` on tmpfs)
// and of adm-zip's (`admZip`; the Windows build's own goals under Wine,
// where adm-zip is the one peer).
const inMemory = fileSystemOf(os.tmpdir()) === 'tmpfs';
function packages() {
  const manyFiles = () =>
    Array.from({ length: SCALE.files }, (_, i) => ({
      name: SCALE.folderSize
        ? `d${Math.floor(i / SCALE.folderSize)}/file-${i}.txt`
        : `d${i % 10}/e${(i >> 4) % 25}/f${i % 7}/file-${i}.txt`,
      data: content(i + 1, 1024 + ((i * 2654435761) >>> 0) % (7 * 1024)),
    }));
  const largeFiles = () =>
    Array.from({ length: SCALE.large }, (_, i) => ({
      name: `large/part-${i}.bin`,
      data: largeContent(i + 1, SCALE.largeMiB * 1024 * 1024),
    }));
  const tiny = () =>
    Array.from({ length: SCALE.tiny }, (_, i) => ({
      name: `t${i % 50}/n${i}.txt`,
      data: `entry ${i}\n`,
    }));
  const windows = process.platform === 'win32';
  return [
    {
      key: 'many',
      label: `${thousands(SCALE.files)} files of 1-8 KiB`,
      entries: manyFiles,
      native: 0.6,
      nativeInMemory: 0.55,
      admZip: windows ? 0.25 : 0.33,
    },
    {
      key: 'many-enc',
      label: `${thousands(SCALE.files)} files of 1-8 KiB, ZipCrypto`,
      entries: manyFiles,
      password: PASSWORD,
      native: 0.6,
      nativeInMemory: 0.55,
      admZip: windows ? 0.25 : 0.33,
    },
    {
      key: 'large',
      label: `${SCALE.large} files of ${SCALE.largeMiB} MiB`,
      entries: largeFiles,
      rounds: SCALE.largeRounds,
      native: 0.45,
      nativeInMemory: 0.45,
      admZip: windows ? 0.25 : 0.33,
    },
    {
      key: 'large-enc',
      label: `${SCALE.large} files of ${SCALE.largeMiB} MiB, ZipCrypto`,
      entries: largeFiles,
      password: PASSWORD,
      rounds: SCALE.largeRounds,
      native: 0.55,
      nativeInMemory: 0.55,
      admZip: windows ? 0.25 : 0.33,
    },
    ...(SCALE.tiny
      ? [
          {
            key: 'tiny',
            label: `${thousands(SCALE.tiny)} tiny entries`,
            entries: tiny,
            native: 0.75,
            nativeInMemory: 0.6,
          },
        ]
      : []),
  ].map((p) => ({ rounds: SCALE.rounds, ...p, native: inMemory ? p.nativeInMemory : p.native }));
}

// 7-Zip's command: p7zip's 7z, or 7-Zip's own 7zz (Debian's 7zip).
function sevenZip() {
  return ['7z', '7zz'].find((command) => commandWorks(command, ['i'])) ?? null;
}

// unzip and bsdtar, each run as a whole process.
function processTools() {
  const list = [];
  if (commandWorks('unzip', ['-v'])) {
    list.push({
      name: 'unzip -q -o',
      native: true,
      run: (zip, dest, pw) => {
        const r = spawnSync('unzip', ['-q', '-o', ...(pw ? ['-P', pw] : []), zip, '-d', dest]);
        if (r.status !== 0) throw new Error(`unzip failed: ${r.stderr}`);
      },
    });
  } else {
    notes.push('unzip is missing: apt-get install unzip');
  }
  if (commandWorks('bsdtar', ['--version'])) {
    list.push({
      name: 'bsdtar -x',
      native: true,
      run: (zip, dest, pw) => {
        const r = spawnSync('bsdtar', [
          '-x',
          '-f',
          zip,
          '-C',
          dest,
          ...(pw ? ['--passphrase', pw] : []),
        ]);
        if (r.status !== 0) throw new Error(`bsdtar failed: ${r.stderr}`);
      },
    });
  } else {
    notes.push('bsdtar is missing: apt-get install libarchive-tools');
  }
  const seven = sevenZip();
  if (seven) {
    list.push({
      name: `${seven} x`,
      native: true,
      run: (zip, dest, pw) => {
        const r = spawnSync(seven, ['x', '-y', '-bd', '-bso0', `-o${dest}`, `-p${pw ?? ''}`, zip]);
        if (r.status !== 0) throw new Error(`${seven} failed: ${r.stderr}`);
      },
    });
  } else {
    notes.push('7-Zip is missing: apt-get install 7zip');
  }
  return list;
}

function tools(AdmZip) {
  const list = [{ name: 'u', native: false, run: (zip, dest, pw) => addon.u(zip, dest, pw ?? '') }];
  // ADDON_BENCH_BASELINE names another build of the module (an earlier
  // one, say), timed in the same rounds.
  if (process.env.ADDON_BENCH_BASELINE) {
    const baseline = require(path.resolve(process.env.ADDON_BENCH_BASELINE));
    list.push({
      name: 'u, baseline build',
      native: false,
      run: (zip, dest, pw) => baseline.u(zip, dest, pw ?? ''),
    });
  }
  // unzip, bsdtar and 7-Zip are Linux programs here: in the Windows node.exe
  // under Wine, u is measured against adm-zip alone.
  if (process.platform === 'win32') {
    notes.push('Windows build: unzip, bsdtar and 7-Zip are not run; adm-zip is the peer.');
  } else {
    list.push(...processTools());
  }
  if (AdmZip) {
    list.push({
      name: 'adm-zip extractAllTo',
      native: false,
      run: (zip, dest, pw) => new AdmZip(zip).extractAllTo(dest, true, false, pw),
    });
  } else {
    notes.push('adm-zip is missing: npm install (it is a devDependency)');
  }
  return list;
}

function countFiles(folder) {
  return fs.readdirSync(folder, { recursive: true, withFileTypes: true }).filter((e) => e.isFile())
    .length;
}

function timeOnce(tool, zip, work, password) {
  const dest = fs.mkdtempSync(path.join(work, 'out-'));
  const start = performance.now();
  tool.run(zip, dest, password);
  const ms = performance.now() - start;
  const files = countFiles(dest);
  fs.rmSync(dest, { recursive: true, force: true });
  return { ms, files };
}

// Times every tool on one package; returns the median per tool.
function timeTools(list, zip, work, password, rounds, expectedFiles) {
  const times = new Map(list.map((t) => [t.name, []]));
  for (let round = -1; round < rounds; round++) {
    const order = round % 2 === 0 ? list : [...list].reverse();
    for (const tool of order) {
      const { ms, files } = timeOnce(tool, zip, work, password);
      if (files !== expectedFiles)
        throw new Error(`${tool.name} wrote ${files} of ${expectedFiles} files`);
      if (round >= 0) times.get(tool.name).push(ms); // round -1 warms the page cache
    }
  }
  return new Map([...times].map(([name, ms]) => [name, median(ms)]));
}

module.exports = {
  // For the promise forms' rows (parallel.js): the same packages and peers.
  fixtures: {
    SCALE,
    PASSWORD,
    packages,
    processTools,
    largeContent,
    countFiles,
    sevenZip,
    loadAdmZip,
  },
  title: `u(package, folder, password) against unzip, bsdtar, 7-Zip and adm-zip (fresh folder ` +
    `per run, ${extractionPlace()})`,
  async run() {
    const AdmZip = loadAdmZip();
    const list = tools(AdmZip);
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-bench-extraction-'));
    const results = [];
    try {
      for (const p of packages()) {
        const entries = p.entries();
        const zip = path.join(work, `${p.key}.zip`);
        await makePackage(entries, zip, p.password ? { password: p.password } : null);
        const medians = timeTools(list, zip, work, p.password, p.rounds, entries.length);
        fs.rmSync(zip);
        const ours = medians.get('u');
        const natives = list.filter((t) => t.native).map((t) => [t.name, medians.get(t.name)]);
        const fastest = natives.reduce((best, n) => (best && best[1] <= n[1] ? best : n), null);
        for (const tool of list.slice(1)) {
          const theirs = medians.get(tool.name);
          let goal;
          if (fastest && tool.name === fastest[0]) goal = p.native;
          if (tool.name.startsWith('adm-zip')) goal = p.admZip;
          results.push({
            name: `u, ${p.label}`,
            peer: tool.name,
            oursMs: ours,
            theirsMs: theirs,
            ratio: ours / theirs,
            goal,
          });
        }
      }

      // Cost against the number of entries.
      const counts = SCALE.counts;
      const perCount = new Map();
      for (const count of counts) {
        const entries = Array.from({ length: count }, (_, i) => ({
          name: `t${i % 50}/n${i}.txt`,
          data: `entry ${i}\n`,
        }));
        const zip = path.join(work, `tiny-${count}.zip`);
        await makePackage(entries, zip, null);
        perCount.set(count, timeTools(list.slice(0, 1), zip, work, undefined, 5, count).get('u'));
        fs.rmSync(zip);
      }
      const base = perCount.get(counts[0]);
      for (const count of counts.slice(1)) {
        results.push({
          name: `u, ${count.toLocaleString('en')} tiny entries`,
          peer: `u, ${counts[0].toLocaleString('en')}`,
          oursMs: perCount.get(count),
          theirsMs: base,
          ratio: perCount.get(count) / base,
          goal: count === 50_000 ? 60 : undefined,
        });
      }
    } finally {
      fs.rmSync(work, { recursive: true, force: true });
    }
    return results;
  },
  notes() {
    return [
      'unzip, bsdtar and 7-Zip are timed as whole processes; u and adm-zip in this process.',
      'Goals: against the fastest native tool, and against adm-zip; 50,000 entries: at most 60x ' +
        'the time of 1,000.',
      ...notes,
    ];
  },
};
