// u on WinZip AES packages: against its own time on the same files under
// ZipCrypto, and against 7-Zip's `7zz x` (a whole process) on the same
// package. The small-entry row is bound by the key derivation that every
// reader pays per entry (PBKDF2-HMAC-SHA1, 1,000 iterations). Every run
// extracts into a fresh folder; rounds alternate the order of the tools, and
// medians are compared. The packages are written into a temporary folder
// and removed afterwards.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { performance } = require('node:perf_hooks');
// The build under test: ADDON_MODULE names another one (the Windows build,
// when this runs in the Windows node.exe under Wine).
const { addon } = require('../../scripts/built-module');
const { median, textLike: content, extractionPlace } = require('../harness');
const { makePackage } = require('../../tools');
const { fixtures } = require('./extraction');

const { countFiles } = fixtures;

const PASSWORD = 'bench-Passw0rd';
const notes = [];

const SCALE = process.platform === 'win32'
  ? { large: 5, small: 500, rounds: 3 }
  : { large: 20, small: 2_000, rounds: 5 };
const thousands = (n) => n.toLocaleString('en');

let largeBlock = null;
function largeFiles() {
  largeBlock ??= content(7, 4 * 1024 * 1024);
  return Array.from({ length: SCALE.large }, (_, i) => {
    const data = Buffer.from(largeBlock);
    for (let at = i; at < data.length; at += 4093) data[at] = 0x41 + ((at + i) % 26);
    return { name: `large/part-${i}.bin`, data };
  });
}

function smallFiles() {
  return Array.from({ length: SCALE.small }, (_, i) => ({
    name: `d${i % 10}/file-${i}.txt`,
    data: content(i + 1, 512 + ((i * 2654435761) >>> 0) % 2048),
  }));
}

function sevenZip() {
  if (process.platform === 'win32') {
    notes.push(
      'Windows build: 7zz is a Linux program and is not run; u is measured against itself.',
    );
    return null;
  }
  const seven = fixtures.sevenZip();
  if (!seven) {
    notes.push('7-Zip is missing: apt-get install 7zip');
    return null;
  }
  return {
    name: `${seven} x`,
    run: (zip, dest, pw) => {
      const r = spawnSync(seven, ['x', '-y', '-bd', '-bso0', `-p${pw}`, `-o${dest}`, zip]);
      if (r.status !== 0) throw new Error(`${seven} failed: ${r.stderr}`);
    },
  };
}

const ours = { name: 'u', run: (zip, dest, pw) => addon.u(zip, dest, pw) };

// Medians per [tool, package] pair, the runs of one round interleaved.
function timeAll(runs, work, rounds) {
  const times = runs.map(() => []);
  for (let round = -1; round < rounds; round++) {
    const order = runs.map((_, i) => i);
    if (round % 2 !== 0) order.reverse();
    for (const i of order) {
      const { tool, zip, files } = runs[i];
      const dest = fs.mkdtempSync(path.join(work, 'out-'));
      const start = performance.now();
      tool.run(zip, dest, PASSWORD);
      const ms = performance.now() - start;
      const written = countFiles(dest);
      fs.rmSync(dest, { recursive: true, force: true });
      if (written !== files) throw new Error(`${tool.name} wrote ${written} of ${files} files`);
      if (round >= 0) times[i].push(ms); // round -1 warms the page cache
    }
  }
  return times.map(median);
}

module.exports = {
  title: `u(package, folder, password) on WinZip AES packages, against ZipCrypto and 7-Zip ` +
    `(fresh folder per run, ${extractionPlace()})`,
  async run() {
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-bench-aes-'));
    const seven = sevenZip();
    const results = [];
    try {
      const made = async (key, entries, encryption) => {
        const zip = path.join(work, `${key}.zip`);
        await makePackage(entries, zip, { password: PASSWORD }, undefined, { encryption });
        return zip;
      };
      const large = largeFiles();
      const largeAes = await made('large-aes', large, 'aes-256');
      const largeZipCrypto = await made('large-zipcrypto', large, 'zipcrypto');
      const small = smallFiles();
      const smallAes = await made('small-aes', small, 'aes-256');
      const smallZipCrypto = await made('small-zipcrypto', small, 'zipcrypto');

      const runs = [
        { tool: ours, zip: largeAes, files: large.length },
        { tool: ours, zip: largeZipCrypto, files: large.length },
      ];
      if (seven) runs.push({ tool: seven, zip: largeAes, files: large.length });
      const [uAes, uZipCrypto, sevenAes] = timeAll(runs, work, SCALE.rounds);
      const largeLabel = `u, ${SCALE.large} files of 4 MiB, AES-256`;
      results.push({
        name: largeLabel,
        peer: 'u, the same files, ZipCrypto',
        oursMs: uAes,
        theirsMs: uZipCrypto,
        ratio: uAes / uZipCrypto,
        goal: 1.3,
      });
      if (seven)
        results.push({
          name: largeLabel,
          peer: seven.name,
          oursMs: uAes,
          theirsMs: sevenAes,
          ratio: uAes / sevenAes,
          goal: 1.0,
        });

      const smallRuns = [
        { tool: ours, zip: smallAes, files: small.length },
        { tool: ours, zip: smallZipCrypto, files: small.length },
      ];
      if (seven) smallRuns.push({ tool: seven, zip: smallAes, files: small.length });
      const [uSmall, uSmallZipCrypto, sevenSmall] = timeAll(smallRuns, work, SCALE.rounds);
      const smallLabel = `u, ${thousands(SCALE.small)} files of 0.5-2.5 KiB, AES-256`;
      // No goal: the key derivation that AES adds per entry is the difference.
      results.push({
        name: smallLabel,
        peer: 'u, the same files, ZipCrypto',
        oursMs: uSmall,
        theirsMs: uSmallZipCrypto,
        ratio: uSmall / uSmallZipCrypto,
      });
      if (seven)
        results.push({
          name: smallLabel,
          peer: seven.name,
          oursMs: uSmall,
          theirsMs: sevenSmall,
          ratio: uSmall / sevenSmall,
          goal: 1.0,
        });
    } finally {
      fs.rmSync(work, { recursive: true, force: true });
    }
    return results;
  },
  notes() {
    return [
      '7zz is timed as a whole process; u in this process. Goals: AES at most 1.3x ZipCrypto, ' +
        'ahead of 7zz (at most 1.0x).',
      ...notes,
    ];
  },
};
