#!/usr/bin/env node
// What the promise forms' pool gives back: threads, file descriptors and
// resident memory of this process before, right after and some seconds after
// many concurrent calls (Linux: read from /proc/self).
//
//   node bench/pool_release.js [calls=500] [maxWorkers=64]
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const calls = Number(process.argv[2] || 500);
const maxWorkers = Number(process.argv[3] || 64);

function sample(label) {
  const threads = /Threads:\s+(\d+)/.exec(fs.readFileSync('/proc/self/status', 'utf8'))[1];
  const fds = fs.readdirSync('/proc/self/fd').length;
  const rss = (process.memoryUsage().rss / 2 ** 20).toFixed(0);
  console.log(
    `${label.padEnd(28)} threads ${String(threads).padStart(4)}  fds ${String(fds).padStart(5)}  ` +
      `rss ${rss.padStart(5)} MiB`,
  );
}

(async () => {
  const promises = require('../lib/promises');
  const { makeZip } = require('../test/js/support/zip-fixture');
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-pool-release-'));
  try {
    const file = path.join(work, 'p.zip');
    fs.writeFileSync(
      file,
      makeZip([
        { name: 'a.txt', data: 'x'.repeat(10000) },
        { name: 'b/c.txt', data: 'c' },
      ]),
    );
    promises.configure({ maxWorkers });
    sample('baseline');
    const keepAlive = setInterval(() => {}, 1000);
    await Promise.all(
      Array.from({ length: calls }, (_, n) =>
        promises.extract(file, path.join(work, `out-${n}`), ''),
      ),
    );
    sample(`after ${calls} calls settled`);
    // The pool's workers end after 5 s without work.
    for (const [wait, label] of [[3000, '3 s later'], [3000, '6 s later'], [4000, '10 s later']]) {
      await new Promise((resolve) => setTimeout(resolve, wait));
      sample(label);
    }
    clearInterval(keepAlive);
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
})();
