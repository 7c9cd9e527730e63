// Types of the ES module entry: the exports object of the CommonJS entry
// (index.d.ts) as the default export, and its seven functions by name.
import addon from './index.js';

export default addon;
export import AddonErrorCode = addon.AddonErrorCode;
export import AddonError = addon.AddonError;
export import KeyProvider = addon.KeyProvider;
export import PayloadBytes = addon.PayloadBytes;
export import e = addon.e;
export import u = addon.u;
export import g = addon.g;
export import h = addon.h;
export import d = addon.d;
export import pwd = addon.pwd;
export import i = addon.i;
