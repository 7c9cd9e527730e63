'use strict';

// How a new file comes to be on Linux: made under its own name in one call,
// so a new file costs four calls (the create, the write, the time, the close),
// removed again when its entry fails, and what a killed extraction leaves.

const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { makeZip } = require('./support/zip-fixture');
const {
  scratchSpace,
  tree,
  temporaries,
  throwsTypeError,
} = require('./support/extraction-helpers');
const { addon, addonPath } = require('./support/module');
const promises = require('../../lib/promises');

const { root: scratch, freshFolder } = scratchSpace(test, 'new-files');
const onLinux = process.platform === 'linux';
const hasStrace = onLinux && spawnSync('strace', ['-V']).status === 0;

function writePackage(name, entries) {
  const file = path.join(scratch, name);
  fs.writeFileSync(file, makeZip(entries));
  return file;
}

test(
  'a new file costs the create, the write, the time and the close',
  { skip: !hasStrace && 'needs strace on Linux' },
  async (t) => {
    // [description, folders, files per folder]
    const cases = [
      ['1,000 files in one folder', 1, 1000],
      ['1,000 files over 50 folders', 50, 20],
    ];
    for (const [description, folders, perFolder] of cases) {
      await t.test(description, () => {
        const entries = [];
        for (let n = 0; n < perFolder; n++) {
          for (let f = 0; f < folders; f++) {
            const name = folders === 1 ? `f${n}.txt` : `d${f}/f${n}.txt`;
            entries.push({ name, data: '123456789', method: 0 });
          }
        }
        const file = writePackage(`calls-${folders}.zip`, entries);
        const out = path.join(freshFolder(), 'out');
        const log = path.join(scratch, `calls-${folders}.log`);
        const script = `require(${JSON.stringify(addonPath)}).u(process.argv[1], ` +
          `process.argv[2], '')`;
        // -y shows each descriptor's path: every call on the target, its
        // folders or its files names the target.
        execFileSync('strace', [
          '-f',
          '-qq',
          '-y',
          '-o',
          log,
          process.execPath,
          '-e',
          script,
          file,
          out,
        ]);
        // A call that another thread's call cut in two shows as an unfinished
        // line and a resumed one: joined again here.
        const lines = [];
        const unfinished = new Map();
        for (const line of fs.readFileSync(log, 'utf8').split('\n')) {
          const pid = /^\d+/.exec(line)?.[0];
          if (line.endsWith('<unfinished ...>')) {
            unfinished.set(pid, line.slice(0, -'<unfinished ...>'.length));
          } else if (/^\d+\s+<\.\.\. \w+ resumed>/.test(line)) {
            lines.push(unfinished.get(pid) + line.replace(/^\d+\s+<\.\.\. \w+ resumed>/, ''));
            unfinished.delete(pid);
          } else {
            lines.push(line);
          }
        }
        const onTarget = lines.filter((line) => line.includes(out));
        // The file each call is on, as its descriptor or its result shows it.
        const perFile = new Map();
        for (const line of onTarget) {
          const named = /<([^<>]*\/f\d+\.txt)>/.exec(line);
          if (named) perFile.set(named[1], (perFile.get(named[1]) ?? 0) + 1);
        }
        assert.equal(perFile.size, entries.length);
        assert.deepEqual(new Set(perFile.values()), new Set([4]), 'four calls per file');
        const calls = onTarget.map((line) => /^\d+\s+(\w+)/.exec(line)?.[1]);
        const count = (name) => calls.filter((call) => call === name).length;
        assert.equal(count('write'), entries.length);
        assert.equal(count('utimensat'), entries.length);
        assert.deepEqual(
          calls.filter(
            (call) =>
              ![
                'openat',
                'write',
                'utimensat',
                'close',
                'mkdirat',
                'mkdir',
                'newfstatat',
                'statx',
                'access',
                'faccessat2',
              ].includes(call),
          ),
          [],
          'no link, rename or look per file',
        );
        // Each file: openat, write, utimensat, close; each folder: at most a
        // look, a make, an open and a close; the target's own steps besides.
        assert.ok(
          onTarget.length <= 4 * entries.length + 4 * folders + 8,
          `${onTarget.length} calls on the target for ${entries.length} files`,
        );
        assert.equal(Object.keys(tree(out)).length, entries.length + (folders > 1 ? folders : 0));
      });
    }
  },
);

test('an entry that fails at its last byte leaves no file under its name', async (t) => {
  // Larger than the writer's buffer, so its bytes are on the disk before the check fails.
  const data = Buffer.alloc(1 << 20, 'failing at the end ');
  const bytes = makeZip([
    { name: 'before.txt', data: 'before' },
    { name: 'sub/late.bin', data, method: 0 },
    { name: 'after.txt', data: 'never' },
  ]);
  bytes[bytes.indexOf(data) + data.length - 1] ^= 0xff;
  const file = path.join(scratch, 'last-byte.zip');
  fs.writeFileSync(file, bytes);
  const message = "Error -105 openinginternal file 'sub/late.bin' in zip";
  const runs = [
    ['u', (out) => throwsTypeError(() => addon.u(file, out, ''), message)],
    ...[1, 4].map((threads) => [
      `extract on ${threads} thread(s)`,
      async (out) => {
        promises.configure({ extractThreads: threads });
        await assert.rejects(promises.extract(file, out, ''), { message });
      },
    ]),
  ];
  for (const [description, run] of runs) {
    await t.test(description, async () => {
      const out = path.join(freshFolder(), 'out');
      await run(out);
      assert.deepEqual(tree(out), { 'before.txt': 'before', 'sub/': null });
      assert.deepEqual(temporaries(out), []);
    });
  }
  promises.configure({ extractThreads: 1 });
});

test(
  'a killed extraction leaves at most one short file per writing thread',
  { skip: !onLinux && 'POSIX signals' },
  async (t) => {
    const entrySize = 8 << 20;
    const contents = Array.from({ length: 24 }, (_, n) =>
      Buffer.alloc(entrySize, `entry ${n} of the killed run `),
    );
    const file = writePackage(
      'killed.zip',
      contents.map((data, n) => ({ name: `k/f${String(n).padStart(2, '0')}.bin`, data })),
    );
    // [description, the child's call, threads that write]
    const runs = [
      ['u', `require(${JSON.stringify(addonPath)}).u(process.argv[1], process.argv[2], '')`, 1],
      [
        'extract on 4 threads',
        `const p = require(${JSON.stringify(require.resolve('../../lib/promises'))});
       p.configure({ extractThreads: 4 });
       p.extract(process.argv[1], process.argv[2], '')`,
        4,
      ],
    ];
    for (const [description, script, writers] of runs) {
      await t.test(description, async () => {
        const out = path.join(freshFolder(), 'out');
        const child = spawn(process.execPath, ['-e', script, file, out], { stdio: 'ignore' });
        const ended = new Promise((resolve) => child.once('exit', resolve));
        // Killed once its third file shows: part way, with files behind it.
        await new Promise((resolve) => {
          const look = setInterval(() => {
            const folder = path.join(out, 'k');
            if (
              child.exitCode !== null ||
              (fs.existsSync(folder) && fs.readdirSync(folder).length >= 3)
            ) {
              clearInterval(look);
              resolve();
            }
          }, 1);
        });
        child.kill('SIGKILL');
        assert.equal(await ended, null, 'killed before it ended');
        const left = fs.readdirSync(path.join(out, 'k'));
        let short = 0;
        for (const name of left) {
          const expected = contents[Number(/f(\d+)\.bin/.exec(name)[1])];
          const bytes = fs.readFileSync(path.join(out, 'k', name));
          assert.ok(
            bytes.length <= expected.length && expected.subarray(0, bytes.length).equals(bytes),
            name,
          );
          if (bytes.length < expected.length) short += 1;
        }
        assert.ok(short <= writers, `${short} short files`);
        assert.ok(left.length < contents.length, 'cut short');
      });
    }
  },
);
