// Payloads for the tests: regular ones from the tools' makePayload with the
// settings that were built into the module; odd ones (a DEFLATE stream of the
// test's own, cut short, wrapped or followed by junk) scrambled here. And a
// way to decode them in a fresh process so that the "4444:" lines that d
// writes to standard output can be read back.
'use strict';

const { spawnSync } = require('node:child_process');
const path = require('node:path');
const tools = require('../../../tools');
const { settings } = require('./module');

const table = Buffer.from(settings.PayloadScrambleTable, 'hex');

function scramble(stream) {
  const body = Buffer.from(stream);
  for (let i = 0; i < body.length; i++) body[i] ^= table[i % 255];
  return body;
}

// Pass `stream` to carry a DEFLATE stream of the test's own instead of `plain`'s.
function makePayload(plain, { header = [0x50, 0x4b], stream } = {}) {
  if (stream === undefined) return tools.makePayload(plain, settings, { header });
  return Buffer.concat([Buffer.from(header), scramble(stream)]);
}

const childScript = path.join(__dirname, 'decode-child.js');

// Decodes each payload with d in one fresh process whose provider answers a
// string. Returns per payload { value } or { error: { name, message } }, and
// the "4444:" lines written while it was decoded.
// A payload that is a view into a larger block arrives in the child as the
// same kind of view.
function decodeInChild(payloads, { provider = true } = {}) {
  const views = payloads.map((p) => ({
    block: Buffer.from(p.buffer).toString('base64'),
    offset: p.byteOffset,
    length: p.byteLength,
  }));
  const input = JSON.stringify({ provider, payloads: views });
  const child = spawnSync(process.execPath, [childScript], {
    input,
    stdio: ['pipe', 'pipe', 'pipe', 'pipe'],
    maxBuffer: 64 << 20,
  });
  if (child.status !== 0) throw new Error(`decode child failed (${child.status}): ${child.stderr}`);
  const outcomes = JSON.parse(child.output[3].toString());
  // The child writes a line "case <n>" before each payload.
  const sections = child.stdout.toString().split(/^case \d+\n/m).slice(1);
  return outcomes.map((outcome, n) => ({
    ...outcome,
    lines: sections[n].split('\n').filter(Boolean),
  }));
}

module.exports = { table, scramble, makePayload, decodeInChild };
