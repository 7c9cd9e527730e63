// The CommonJS entry as an application's TypeScript sees it: every export
// called once with the types it takes, then calls the types must refuse.
// Buffer is used here, so this file names Node's types itself.
/// <reference types="node" />
import addon = require('addon');
import type { KeyProvider, PayloadBytes } from 'addon';

const provider: KeyProvider = () => 'key';
const nothing: undefined = addon.i(provider);
const extracted: true = addon.e('package.zip', 'target');
const unzipped: true = addon.u('package.zip', 'target', 'password');
const token: string = addon.g('https://example.test/', 'user', true, 'token', 1, -1, 'campaign');
const signature: string = addon.h('https://example.test/');
const password: string = addon.pwd('text');
const payloads: PayloadBytes[] = [
  new Uint8Array(2),
  Buffer.from([0, 0]),
  new Int8Array(2),
  new Uint8ClampedArray(2),
  new Int16Array(1),
  new Uint16Array(1),
  new Int32Array(1),
  new Uint32Array(1),
  new Float32Array(1),
  new Float64Array(1),
  new BigInt64Array(1),
  new BigUint64Array(1),
];
const decoded: string[] = payloads.map((payload) => addon.d(payload));

const wrongCalls = [
  // @ts-expect-error a DataView is not a typed array
  () => addon.d(new DataView(new ArrayBuffer(2))),
  // @ts-expect-error an ArrayBuffer is not a typed array
  () => addon.d(new ArrayBuffer(2)),
  // @ts-expect-error a payload is bytes, not text
  () => addon.d('payload'),
  // @ts-expect-error e answers only true
  (): false => addon.e('package.zip', 'target'),
  // @ts-expect-error u answers only true
  (): false => addon.u('package.zip', 'target', 'password'),
  // @ts-expect-error u needs a password
  () => addon.u('package.zip', 'target'),
  // @ts-expect-error e takes no password
  () => addon.e('package.zip', 'target', 'password'),
  // @ts-expect-error the membership flag is a boolean
  () => addon.g('https://example.test/', 'user', 'yes', 'token', 1, -1, 'campaign'),
  // @ts-expect-error fl is a number
  () => addon.g('https://example.test/', 'user', true, 'token', '1', -1, 'campaign'),
  // @ts-expect-error g takes seven arguments
  () => addon.g('https://example.test/', 'user', true, 'token', 1, -1),
  // @ts-expect-error h signs a string
  () => addon.h(new URL('https://example.test/')),
  // @ts-expect-error pwd takes one argument
  () => addon.pwd('a', 'b'),
  // @ts-expect-error a String object is refused at run time
  () => addon.pwd(new String('text')),
  // @ts-expect-error the key provider returns a string
  () => addon.i(() => 42),
  // @ts-expect-error i returns nothing
  (): string => addon.i(provider),
  // @ts-expect-error the module has no other export
  () => addon.x,
];

export = { nothing, extracted, unzipped, token, signature, password, decoded, wrongCalls };
