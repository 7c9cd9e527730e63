#!/usr/bin/env node
// Loads the module and shows, one section per export, what it returns.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const addon = require('..');
const dir = path.join(__dirname, 'sections');

(async () => {
  console.log(`Module exports: ${Object.keys(addon).join(', ')}`);
  for (const name of fs.readdirSync(dir).filter((n) => n.endsWith('.js')).sort()) {
    const section = require(path.join(dir, name));
    console.log(`\n== ${section.title} ==`);
    await section.show(addon);
  }
})().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
