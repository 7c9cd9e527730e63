// addon/tools as the server's TypeScript sees it: each function called once
// with the types it takes, then calls the types must refuse.
/// <reference types="node" />
import crypto = require('node:crypto');
import tools = require('addon/tools');
import type { DecodedToken, PackageEntry, Settings } from 'addon/tools';

const settings: Readonly<Settings> = tools.loadSettings('settings.json');
const payload: Buffer = tools.makePayload(new Uint8Array([1, 2]), settings, { header: [0, 1] });
const signature: string = tools.signUrl('https://example.test/', 'settings.json');
const matches: boolean = tools.verifyUrlSignature(new Uint8Array(0), signature, settings);
const decoded: DecodedToken = tools.decodeToken('KWX e30=', settings, {
  url: 'https://example.test/',
  now: new Date(),
  maxSkewSeconds: 60,
});
const time: number | null = decoded.time;
const entries: PackageEntry[] = [
  { name: 'a.txt', data: 'text', mtime: Date.now(), method: 'store' },
  { name: 'b/', directory: true },
  { name: 'c.bin', file: 'c.bin' },
];
const made: Promise<{ file: string; entries: number; bytes: number }> = tools.makePackage(
  entries,
  'p.zip',
  { key: 'k' },
  settings,
  { timeZone: 'UTC' },
);
const plain = tools.makePackage('folder', 'p.zip', null);
const isSettingsError: boolean = new Error('x') instanceof tools.SettingsError;
const { privateKeyPem, publicKeyHex } = tools.newSigningKey();
const signedPackage: Buffer = tools.signPackage(new Uint8Array(22), privateKeyPem);
const privateKey = crypto.createPrivateKey(privateKeyPem);
const signedWithKeyObject: Buffer = tools.signPackage(signedPackage, privateKey);
const byKeyObject = tools.verifyPackage(signedWithKeyObject, [crypto.createPublicKey(privateKey)]);
const checked: { signed: boolean; verified: boolean; key?: number } = tools.verifyPackage(
  signedPackage,
  [publicKeyHex],
);
const signedMade = tools.makePackage(
  'folder',
  'p.zip',
  null,
  { ...settings, PackageVerifyKeys: [publicKeyHex] },
  { signWith: privateKeyPem },
);

const wrongCalls = [
  // @ts-expect-error the settings are a file or its values, not a number
  () => tools.signUrl('https://example.test/', 1),
  // @ts-expect-error the header is a list of bytes, not text
  () => tools.makePayload('text', settings, { header: 7 }),
  // @ts-expect-error a signature is text
  () => tools.verifyUrlSignature('u', new Uint8Array(28), settings),
  // @ts-expect-error maxSkewSeconds is a number
  () => tools.decodeToken('KWX e30=', settings, { maxSkewSeconds: '60' }),
  // @ts-expect-error an entry needs a name
  () => tools.makePackage([{ data: 'x' }], 'p.zip', null),
  // @ts-expect-error the method is deflate or store
  () => tools.makePackage([{ name: 'a', method: 'lzma' }], 'p.zip', null),
  // @ts-expect-error credentials are a password, a key or null
  () => tools.makePackage('folder', 'p.zip', 'password'),
  // @ts-expect-error the credentials are not optional
  () => tools.makePackage('folder', 'p.zip'),
  // @ts-expect-error a settings object has every key
  () => tools.signUrl('u', { UrlSigningKey: 'k' }),
  // @ts-expect-error the keys are a list
  () => tools.verifyPackage(signedPackage, publicKeyHex),
  // @ts-expect-error a signing key is a key, not a number
  () => tools.signPackage(signedPackage, 7),
  // @ts-expect-error the tools have no such export
  () => tools.extract,
];

export = {
  payload,
  matches,
  time,
  made,
  plain,
  isSettingsError,
  checked,
  signedMade,
  byKeyObject,
  wrongCalls,
};
