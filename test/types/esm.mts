// The ES module entry as an application's TypeScript sees it: the default
// export and the named exports, then calls the types must refuse.
// Buffer is used here, so this file names Node's types itself.
/// <reference types="node" />
import addon, { d, e, g, h, i, pwd, u } from 'addon';
import type { KeyProvider, PayloadBytes } from 'addon';

const provider: KeyProvider = () => 'key';
const nothing: undefined = i(provider);
const extracted: true = e('package.zip', 'target');
const unzipped: true = u('package.zip', 'target', 'password');
const token: string = g('https://example.test/', 'user', false, 'token', 1, -1, 'campaign');
const signature: string = h('https://example.test/');
const password: string = pwd('text');
const payload: PayloadBytes = Buffer.from([0, 0]);
const decoded: string = d(payload);
const sameFunctions: typeof pwd = addon.pwd;
const viaDefault: true = addon.u('package.zip', 'target', 'password');

const wrongCalls = [
  // @ts-expect-error a DataView is not a typed array
  () => d(new DataView(new ArrayBuffer(2))),
  // @ts-expect-error a number array is not a typed array
  () => d([0, 0]),
  // @ts-expect-error e answers only true
  (): false => e('package.zip', 'target'),
  // @ts-expect-error u answers only true, also through the default export
  (): false => addon.u('package.zip', 'target', 'password'),
  // @ts-expect-error lc is a number
  () => g('https://example.test/', 'user', true, 'token', 1, null, 'campaign'),
  // @ts-expect-error h takes one argument
  () => h(),
  // @ts-expect-error the key provider takes no argument it could rely on
  () => i((key: string) => key),
  // @ts-expect-error the module has no other named export
  () => addon.decode,
];

export {
  nothing,
  extracted,
  unzipped,
  token,
  signature,
  password,
  decoded,
  sameFunctions,
  viaDefault,
  wrongCalls,
};
