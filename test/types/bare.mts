// Every entry point from an ES module that uses no Node global itself,
// compiled with `types: []`: the entries' own types must bring in whatever
// of Node's types they use.
import addon from 'addon';
import { extract } from 'addon/promises';
import { signUrl } from 'addon/tools';

const signature: string = addon.h('https://example.test/');
const extracted = extract('package.zip', 'target', 'password');
const signed: string = signUrl('https://example.test/', 'settings.json');

export { signature, extracted, signed };
