'use strict';

// The Windows build under Wine against a neighbour that swaps a folder of the
// target for a link while the extraction writes into it. A Windows program
// (a worker of the extracting node.exe) tries to rename the folder away over
// and over; whenever a rename succeeds, this side (Linux, since a Windows
// program under Wine cannot make a link) puts a symbolic link to a folder
// outside the target in its place. Nothing may arrive outside the target.
//
// Run by scripts/test.js win32-ia32 with the Linux node, after the build.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { writePackageFile } = require('../js/support/packages');

const root = path.resolve(__dirname, '..', '..');
const nodeSh = path.join(root, 'scripts', 'win32', 'node.sh');
const addonPath = process.env.ADDON_MODULE || path.join(root, 'build', 'win32-ia32', 'addon.node');
const windowsPath = (file) => `Z:${file.replace(/\//g, '\\')}`;

// The files below `folder`, links not followed, the folder `skip` left out.
function filesBelow(folder, skip) {
  let count = 0;
  for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory() && full !== skip) count += filesBelow(full, skip);
    else if (entry.isFile()) count++;
  }
  return count;
}

// Where the outside folder is now: Wine renames what a link points at when a
// Windows program renames the link, so the neighbour's next rename may have
// moved it into the target. It holds a marker file to be found by.
function outsideFolder(...candidates) {
  for (const folder of candidates) {
    for (const name of fs.readdirSync(folder)) {
      const full = path.join(folder, name);
      if (!fs.lstatSync(full).isSymbolicLink() && fs.existsSync(path.join(full, 'outside.marker')))
        return full;
    }
  }
  return undefined;
}

test(
  'a folder renamed and replaced by a link during the extraction receives nothing outside the ' +
    'target',
  {
    skip:
      (process.platform !== 'linux' || !fs.existsSync(addonPath)) &&
      'needs Linux, Wine and the Windows build',
    timeout: 240_000,
  },
  async () => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-swap-'));
    try {
      const count = 3000;
      const packagePath = path.join(folder, 'package.zip');
      writePackageFile(
        packagePath,
        Array.from({ length: count }, (_, n) => ({
          name: `a/f${String(n).padStart(5, '0')}.txt`,
          data: `entry ${n}`,
        })),
      );
      // A fast extraction may end before the neighbour's first try: the race is
      // run again, in a fresh place, until the neighbour tried within it.
      for (let round = 1; ; round++) {
        const place = path.join(folder, `round-${round}`);
        const outside = path.join(place, 'outside');
        const out = path.join(place, 'out');
        fs.mkdirSync(outside, { recursive: true });
        fs.writeFileSync(path.join(outside, 'outside.marker'), '');
        fs.mkdirSync(out);

        // Only where the neighbour's rename took the folder away: before the
        // extraction makes it, `a` is missing too.
        const plantLink = () => {
          const link = path.join(out, 'a');
          if (fs.lstatSync(link, { throwIfNoEntry: false })) return;
          if (!fs.readdirSync(out).some((name) => name.startsWith('a.moved-'))) return;
          try {
            fs.symlinkSync(outside, link, 'dir');
          } catch {}
        };
        const watcher = fs.watch(out, plantLink);
        const poll = setInterval(plantLink, 1);

        const child = spawn(
          'bash',
          [
            nodeSh,
            windowsPath(path.join(__dirname, 'support', 'rename-while-extracting.js')),
            windowsPath(addonPath),
            windowsPath(packagePath),
            windowsPath(out),
          ],
          { stdio: ['ignore', 'pipe', 'pipe'] },
        );
        let stdout = '';
        let stderr = '';
        child.stdout.on('data', (chunk) => (stdout += chunk));
        child.stderr.on('data', (chunk) => (stderr += chunk));
        const status = await new Promise((resolve) => child.on('close', resolve));
        watcher.close();
        clearInterval(poll);

        assert.equal(status, 0, stderr);
        const seen = JSON.parse(stdout.trim().split('\n').pop());
        assert.equal(seen.result, true, JSON.stringify(seen));
        const outsideNow = outsideFolder(place, out);
        assert.ok(outsideNow, 'the outside folder is still there');
        assert.deepEqual(
          fs.readdirSync(outsideNow),
          ['outside.marker'],
          `files arrived outside the target (${JSON.stringify(seen)})`,
        );
        // Nothing lost: every entry is in the folder it was written to, moved or not.
        assert.equal(filesBelow(out, outsideNow), count);
        if (seen.attempts > 0) break;
        assert.ok(
          round < 5,
          `the neighbour tried to rename the folder during the extraction in none of ${round} runs`,
        );
      }
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  },
);
