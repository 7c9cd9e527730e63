// The ES module entry of the promise forms: the same functions as
// require('addon/promises'), as named exports and as the default export.
import { createRequire } from 'node:module';

const promises = createRequire(import.meta.url)('./promises.js');

export default promises;
export const { configure, decode, extract, extractWithKey } = promises;
