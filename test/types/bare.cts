// Every entry point from a CommonJS file that uses no Node global itself,
// compiled with `types: []`: the entries' own types must bring in whatever
// of Node's types they use.
import addon = require('addon');
import promises = require('addon/promises');
import tools = require('addon/tools');

const signature: string = addon.h('https://example.test/');
const decoded: Promise<string> = promises.decode(new Uint8Array(2));
const payload = tools.makePayload('text', 'settings.json');
const bytes: Uint8Array = payload;

export = { signature, decoded, bytes };
