// Types of the ES module entry: the seven functions as named exports and the
// whole exports object as the default export (see index.d.ts).
import * as addon from './index.js';

export * from './index.js';
export default addon;
