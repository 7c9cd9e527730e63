// Types of the ES module entry of addon/promises: the named functions of
// promises.d.ts, and all of them as the default export.
import * as promises from './promises.js';

export * from './promises.js';
export default promises;
