// Preloaded into every node process of the sanitizer run (NODE_OPTIONS
// --require, so workers and child processes too): the package's loader,
// index.js, hands out the module that ADDON_MODULE names, the sanitized
// build. The entries that load the module through the loader (addon/promises,
// addon/tools, import('addon')) then use the same binary as the tests' helper
// (scripts/built-module.js) instead of build/Release. The normal runs never
// load this file.
'use strict';

const Module = require('node:module');
const path = require('node:path');

const loader = path.resolve(__dirname, '..', 'lib', 'index.js');
if (process.env.ADDON_MODULE && !require.cache[loader]) {
  const entry = new Module(loader, null);
  entry.filename = loader;
  entry.paths = Module._nodeModulePaths(path.dirname(loader));
  entry.exports = require(path.resolve(process.env.ADDON_MODULE));
  entry.loaded = true;
  require.cache[loader] = entry;
}
