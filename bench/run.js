#!/usr/bin/env node
// Runs every benchmark group under bench/rows (or only those named on the
// command line) and prints one table per group.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { printTable } = require('./harness');

const wanted = process.argv.slice(2);
const dir = path.join(__dirname, 'rows');
const groups = fs
  .readdirSync(dir)
  .filter((name) => name.endsWith('.js'))
  .sort()
  .filter((name) => wanted.length === 0 || wanted.includes(path.basename(name, '.js')));

(async () => {
  for (const name of groups) {
    const group = require(path.join(dir, name));
    const results = await group.run();
    printTable(group.title, results);
    if (group.notes) for (const note of await group.notes()) console.log(note);
  }
})().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
