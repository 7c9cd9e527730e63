#!/usr/bin/env node
// The table of error codes in docs/api.md, made from docs/error-codes.json:
//
//   node scripts/error-codes.js          print the table
//   node scripts/error-codes.js --write  put it into docs/api.md, between the
//                                        error-codes markers
//
// test/js/error_codes.test.js fails while the table in docs/api.md is not
// what this makes.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const listFile = path.join(root, 'docs', 'error-codes.json');
const apiFile = path.join(root, 'docs', 'api.md');
const BEGIN =
  '<!-- error-codes:begin (made by scripts/error-codes.js from docs/error-codes.json) -->';
const END = '<!-- error-codes:end -->';

const ORIGINS = {
  module: 'the module',
  loader: "the loader (`require('addon')`)",
  promises: 'the promise forms',
  node: 'the promise forms, as Node gives it',
  tools: '`addon/tools` and `addon-tools`',
  settings: 'the settings checks (build, tools)',
};

function readCodes() {
  return JSON.parse(fs.readFileSync(listFile, 'utf8')).codes;
}

function table(codes = readCodes()) {
  const rows = codes.map(
    (c) => `| \`${c.code}\` | ${ORIGINS[c.from] ?? c.from} | ${c.class} | ${c.meaning} |`,
  );
  return ['| code | raised by | class | when |', '| --- | --- | --- | --- |', ...rows].join('\n');
}

/** The table as docs/api.md holds it now, or null without the markers. */
function documentedTable(text = fs.readFileSync(apiFile, 'utf8')) {
  const begin = text.indexOf(BEGIN);
  const end = text.indexOf(END);
  if (begin < 0 || end < begin) return null;
  return text.slice(begin + BEGIN.length, end).trim();
}

function write() {
  const text = fs.readFileSync(apiFile, 'utf8');
  if (documentedTable(text) === null)
    throw new Error(`${path.relative(root, apiFile)} has no error-codes markers`);
  const begin = text.indexOf(BEGIN) + BEGIN.length;
  fs.writeFileSync(
    apiFile,
    `${text.slice(0, begin)}\n${table()}\n${text.slice(text.indexOf(END))}`,
  );
}

if (require.main === module) {
  if (process.argv.includes('--write')) write();
  else console.log(table());
}

module.exports = { ORIGINS, readCodes, table, documentedTable };
