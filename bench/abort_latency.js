#!/usr/bin/env node
// How soon an aborted extract stops writing: a package of many small files
// (default 30,000) is extracted with addon/promises, aborted part way, and
// the time from the abort to the last file put in place (the latest change
// time in the target; the files' modification times are the entries' own)
// and to the promise's rejection is printed. Change times come from the
// kernel's coarse clock (a few ms): a last change a little before the abort
// means within that step of it.
//
//   node bench/abort_latency.js [files=30000] [abort after ms=300]
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const files = Number(process.argv[2] || 30000);
const abortAfter = Number(process.argv[3] || 300);

(async () => {
  const promises = require('../lib/promises');
  const { makeZip } = require('../test/js/support/zip-fixture');
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-abort-latency-'));
  try {
    const file = path.join(work, 'many.zip');
    fs.writeFileSync(
      file,
      makeZip(
        Array.from({ length: files }, (_, n) => ({
          name: `d${n % 100}/f${n}.txt`,
          data: `file ${n}\n`,
        })),
      ),
    );
    const out = path.join(work, 'out');
    const controller = new AbortController();
    const started = Date.now();
    const call = promises.extract(file, out, '', { signal: controller.signal });
    await new Promise((resolve) => setTimeout(resolve, abortAfter));
    const abortedAt = Date.now();
    controller.abort();
    const outcome = await call.then(() => 'resolved', (error) => error.name);
    const rejectedAt = Date.now();
    let written = 0;
    let lastChange = 0;
    for (const name of fs.readdirSync(out, { recursive: true })) {
      const status = fs.statSync(path.join(out, name));
      if (!status.isFile()) continue;
      written++;
      lastChange = Math.max(lastChange, status.ctimeMs);
    }
    console.log(
      `${outcome} after ${rejectedAt - abortedAt} ms; ${written} of ${files} files written in ` +
        `${abortedAt - started} ms before the abort`,
    );
    console.log(`last file put in place ${(lastChange - abortedAt).toFixed(1)} ms after the abort`);
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
})();
