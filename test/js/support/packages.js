// Packages for the tests. Regular ones are made by the tools' makePackage,
// the producer that servers use; those that need bytes no ZIP library writes
// (a CRC or DOS time of their own, an unknown method, names the tools refuse,
// the empty password, entries under different passwords) come from
// zip-fixture. makePackage returns a promise; the tests build packages in the
// middle of synchronous code, so it runs in a worker thread and this thread
// waits for it.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { Worker, MessageChannel, receiveMessageOnPort } = require('node:worker_threads');
const { makeZip } = require('./zip-fixture');

// The fixture's default DOS time, 2021-03-04 05:06:08 local time.
const DEFAULT_MTIME = new Date(2021, 2, 4, 5, 6, 8);

// The names the tools refuse (tools/index.js, checkEntryName).
const DEVICE_NAMES = /^(con|prn|aux|nul|conin\$|conout\$|(com|lpt)[0-9\u00b9\u00b2\u00b3]) *$/i;
function leavesOrMisleads(name) {
  if (typeof name !== 'string' || name === '' || name.includes('\\') || name.includes('\0'))
    return true;
  if (name.startsWith('/') || name[1] === ':') return true;
  const parts = name.replace(/\/$/, '').split('/');
  if (parts.includes('..') || parts.includes('') || parts.includes('.')) return true;
  return parts.some(
    (part) => /[. ]$/.test(part) || part.includes(':') || DEVICE_NAMES.test(part.split('.')[0]),
  );
}

// The tools' form of a fixture description, or null when it needs the fixture.
function toolsForm(entries) {
  if (entries.length === 0) return null;
  const passwords = new Set(entries.map((e) => e.password));
  const [password] = passwords;
  if (passwords.size !== 1 || password === '') return null;
  const names = new Set();
  for (const entry of entries) {
    // Any field beyond these (a CRC or DOS time of its own, ...) is the fixture's.
    if (Object.keys(entry).some((key) => !['name', 'data', 'method', 'password'].includes(key)))
      return null;
    if (![undefined, 0, 8].includes(entry.method) || leavesOrMisleads(entry.name)) return null;
    const bare = entry.name.replace(/\/$/, '');
    if (names.has(bare)) return null;
    names.add(bare);
  }
  return {
    credentials: password === undefined ? null : { password },
    entries: entries.map((e) => ({
      name: e.name,
      data: e.data,
      method: e.method === 0 ? 'store' : 'deflate',
      mtime: DEFAULT_MTIME,
    })),
  };
}

let bridge = null;

function startBridge() {
  const signal = new Int32Array(new SharedArrayBuffer(4));
  const { port1, port2 } = new MessageChannel();
  const worker = new Worker(path.join(__dirname, 'package-worker.js'), {
    workerData: { signal, port: port2 },
    transferList: [port2],
  });
  worker.unref();
  port1.unref();
  return { worker, signal, port: port1 };
}

/** makePackage(source, file, credentials, settings, options), waited for. */
function makePackageSync(source, file, credentials, settings, options) {
  bridge ??= startBridge();
  Atomics.store(bridge.signal, 0, 0);
  bridge.worker.postMessage({ source, file, credentials, settings, options });
  if (Atomics.wait(bridge.signal, 0, 0, 120_000) === 'timed-out')
    throw new Error('makePackage did not finish');
  const { message } = receiveMessageOnPort(bridge.port);
  if (message.error) throw new Error(message.error);
  return message.made;
}

/** Writes the package of fixture-style entries to `file`; answers who made it. */
function writePackageFile(file, entries) {
  const form = toolsForm(entries);
  if (!form) {
    fs.writeFileSync(file, makeZip(entries));
    return 'fixture';
  }
  makePackageSync(form.entries, file, form.credentials);
  return 'tools';
}

module.exports = { makePackageSync, writePackageFile, toolsForm, DEFAULT_MTIME };
