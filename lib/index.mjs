// The ES module entry: the same exports object that require('addon') gives,
// as the default export, and its seven functions as named exports.
import { createRequire } from 'node:module';

const addon = createRequire(import.meta.url)('./index.js');

export default addon;
export const { e, u, g, h, d, pwd, i } = addon;
