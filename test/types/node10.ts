// The subpath entries under classic node10 resolution, which reads no
// "exports": package.json's typesVersions leads it to their types. No
// Node global is used, and @types/node is not installed.
import addon from 'addon';
import { extract } from 'addon/promises';
import { signUrl } from 'addon/tools';

const signature: string = addon.h('https://example.test/');
const extracted = extract('package.zip', 'target', 'password');
const signed: string = signUrl('https://example.test/', 'settings.json');
const wrongCalls = [
  // @ts-expect-error extract takes a password
  () => extract('package.zip', 'target'),
];

export { signature, extracted, signed, wrongCalls };
