// Every export of every entry point from an ES module that uses no Node
// global itself, compiled as bare.cts is: without @types/node installed.
import addon, { d, e, g, h, i, pwd, u } from 'addon';
import promises, { configure, decode, extract, extractWithKey } from 'addon/promises';
import tools, {
  decodeToken,
  loadSettings,
  makePackage,
  makePayload,
  newSigningKey,
  publicKeyHexOf,
  settingsFingerprint,
  signPackage,
  signUrl,
  verifyPackage,
  verifyUrlSignature,
  SettingsError,
  ToolsError,
} from 'addon/tools';

i(() => 'key');
const unpacked: true[] = [
  e('p.zip', 'out'),
  u('p.zip', 'out', 'pw'),
  addon.u('p.zip', 'out', 'pw'),
];
const texts: string[] = [
  g('https://example.test/', 'user', true, 'token', 1, -1, 'campaign'),
  h('u'),
  d(new Uint8Array(2)),
  pwd('text'),
];
const pool = configure({ extractThreads: 1 });
const reports = [
  extract('p.zip', 'out', 'pw'),
  extractWithKey('p.zip', 'out', { limits: { bytes: 1 } }),
  promises.extract('p.zip', 'out', 'pw'),
];
const decoded: Promise<string> = decode(new Uint8Array(2));
const settings = loadSettings('settings.json');
const payload: Uint8Array = makePayload('text', settings);
const signature: string = signUrl('u', settings);
const results = [
  settingsFingerprint(payload),
  verifyUrlSignature('u', signature, settings),
  decodeToken('KWX e30=', settings),
  makePackage('folder', 'p.zip', null),
];
const key = newSigningKey();
const signed: Uint8Array = signPackage(new Uint8Array(22), key.privateKeyPem);
const verified: boolean = verifyPackage(signed, [publicKeyHexOf(key.privateKeyPem)]).verified;
const errors = [
  new Error('x') instanceof SettingsError,
  new Error('x') instanceof ToolsError,
  tools.signUrl === signUrl,
];

export { unpacked, texts, pool, reports, decoded, results, verified, errors };
