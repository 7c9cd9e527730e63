// The CommonJS entry from an application compiled the classic way (module
// commonjs, node10 resolution, esModuleInterop): default and named imports.
/// <reference types="node" />
import addon from 'addon';
import * as namespace from 'addon';
import { d, e, g, h, i, pwd, u, type KeyProvider } from 'addon';

const provider: KeyProvider = () => 'key';
const nothing: undefined = i(provider);
const extracted: true = e('package.zip', 'target');
const unzipped: true = addon.u('package.zip', 'target', 'password');
const token: string = namespace.g(
  'https://example.test/',
  'user',
  true,
  'token',
  1,
  -1,
  'campaign',
);
const signature: string = h('https://example.test/');
const password: string = pwd('text');
const decoded: string = d(new Float64Array(1));
const same: typeof u = namespace.u;

const wrongCalls = [
  // @ts-expect-error a DataView is not a typed array
  () => d(new DataView(new ArrayBuffer(2))),
  // @ts-expect-error e answers only true
  (): false => e('package.zip', 'target'),
  // @ts-expect-error g takes seven arguments
  () => g('https://example.test/'),
  // @ts-expect-error the module has no other export
  () => addon.x,
];

export { nothing, extracted, unzipped, token, signature, password, decoded, same, wrongCalls };
