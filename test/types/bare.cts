// Every export of every entry point from a CommonJS file that uses no Node
// global itself, compiled with `types: []` in a folder where @types/node is
// not installed at all: the entries' types must need nothing but
// TypeScript's own library.
import addon = require('addon');
import promises = require('addon/promises');
import tools = require('addon/tools');

addon.i(() => 'key');
const unpacked: true[] = [addon.e('p.zip', 'out'), addon.u('p.zip', 'out', 'pw')];
const texts: string[] = [
  addon.g('https://example.test/', 'user', true, 'token', 1, -1, 'campaign'),
  addon.h('https://example.test/'),
  addon.d(new Uint8Array(2)),
  addon.pwd('text'),
];

const signal: promises.AbortSignalLike = {
  aborted: false,
  reason: undefined,
  addEventListener() {},
  removeEventListener() {},
};
const pool: { maxWorkers: number; extractThreads: number } = promises.configure({ maxWorkers: 2 });
const reports: Promise<promises.ExtractionReport>[] = [
  promises.extract('p.zip', 'out', 'pw', {
    signal,
    limits: { depth: 3 },
    onProgress: (p) => void p.bytes,
  }),
  promises.extractWithKey('p.zip', 'out'),
];
const decoded: Promise<string> = promises.decode(new Uint8Array(2), { signal });

const settings: Readonly<tools.Settings> = tools.loadSettings('settings.json');
const fingerprint: string | null = tools.settingsFingerprint('settings.json');
const payload: Uint8Array = tools.makePayload('text', settings);
const signature: string = tools.signUrl('https://example.test/', settings);
const matches: boolean = tools.verifyUrlSignature('https://example.test/', signature, settings);
const token: tools.DecodedToken = tools.decodeToken('KWX e30=', settings);
const made: Promise<{ file: string; entries: number; bytes: number }> = tools.makePackage(
  [{ name: 'a.txt', data: 'a' }],
  'p.zip',
  { password: 'pw' },
);
const signingKey = tools.newSigningKey();
const signed: Uint8Array = tools.signPackage(new Uint8Array(22), signingKey.privateKeyPem);
const verified: boolean = tools.verifyPackage(signed, [
  tools.publicKeyHexOf(signingKey.privateKeyPem),
]).verified;
const signedMade = tools.makePackage('folder', 'p.zip', null, undefined, {
  signWith: signingKey.privateKeyPem,
});
const errors: boolean[] = [
  new Error('x') instanceof tools.SettingsError,
  new Error('x') instanceof tools.ToolsError,
];

export = {
  unpacked,
  texts,
  pool,
  reports,
  decoded,
  fingerprint,
  payload,
  matches,
  token,
  made,
  verified,
  signedMade,
  errors,
};
