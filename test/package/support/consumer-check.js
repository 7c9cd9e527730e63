// Runs inside an application folder that has the package installed under
// node_modules/addon: requires and imports 'addon' as the application does,
// calls every export once on the fixtures beside this file (and two promise
// forms of addon/promises) and prints one
// JSON line with what it saw. Runs in Linux node and in the Windows node.exe.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const here = __dirname;
const expected = JSON.parse(fs.readFileSync(path.join(here, 'expected.json'), 'utf8'));

async function main() {
  const addon = require('addon');
  const esm = await import('addon');
  const promises = require('addon/promises');
  assert.equal(esm.default, addon);
  assert.deepEqual(Object.keys(addon), ['e', 'u', 'g', 'h', 'd', 'pwd', 'i']);
  for (const name of Object.keys(addon)) assert.equal(esm[name], addon[name], name);

  // The binary that the loader picked, relative to the installed package.
  const packageDir = path.dirname(require.resolve('addon/package.json'));
  const binaries = Object.keys(require.cache).filter((file) => file.endsWith('.node'));
  const binary = binaries.map((file) => path.relative(packageDir, file).split(path.sep).join('/'));

  assert.equal(esm.i(() => expected.key), undefined);
  const results = {
    pwd: esm.pwd('hello'),
    h: addon.h(expected.url),
    g: esm.g(expected.url, 'user-1', true, 'session-token', 3, -1, 'spring'),
    d: esm.d(fs.readFileSync(path.join(here, 'payload.bin'))),
  };
  const [label, encoded] = results.g.split(' ');
  const record = JSON.parse(Buffer.from(encoded, 'base64').toString('utf8'));
  results.g = {
    label,
    urlsign: record.urlsign,
    userid: record.userid,
    marker: record.t.slice(0, 3),
  };

  const extracted = {};
  for (const [name, call] of [
    ['u', (target) => addon.u(path.join(here, 'u.zip'), target, expected.password)],
    ['e', (target) => esm.e(path.join(here, 'e.zip'), target)],
    // The promise form: its worker loads the package again, from node_modules.
    ['extractWithKey', (target) => promises.extractWithKey(path.join(here, 'e.zip'), target)],
  ]) {
    const target = path.join(here, `out-${name}-${process.platform}`);
    fs.rmSync(target, { recursive: true, force: true });
    const answer = await call(target);
    extracted[name] = { answer, text: fs.readFileSync(path.join(target, 'docs', 'a.txt'), 'utf8') };
  }
  const promised = {
    decode: await promises.decode(fs.readFileSync(path.join(here, 'payload.bin'))),
    esm: (await import('addon/promises')).decode === promises.decode,
  };
  return { platform: `${process.platform}-${process.arch}`, binary, results, extracted, promised };
}

main().then(
  (report) => console.log(`consumer-report ${JSON.stringify(report)}`),
  (error) => {
    console.log(`consumer-report ${JSON.stringify({ error: String(error && error.stack) })}`);
    process.exitCode = 1;
  },
);
