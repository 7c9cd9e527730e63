// The promise forms' ES module entry as an application's TypeScript sees it:
// the named functions, the default export, and calls the types must refuse.
/// <reference types="node" />
import promises, { configure, decode, extract, extractWithKey } from 'addon/promises';
import type { ExtractionReport, Payload } from 'addon/promises';

const payload: Payload = Buffer.from([0, 0]);
const extracted: Promise<ExtractionReport> = extract('package.zip', 'target', 'password');
const keyed: Promise<ExtractionReport> = extractWithKey('package.zip', 'target', {
  signal: AbortSignal.timeout(1000),
});
const decoded: Promise<string> = decode(payload);
const settings: { maxWorkers: number } = configure();
const same: typeof decode = promises.decode;

const wrongCalls = [
  // @ts-expect-error the archive path is a string
  () => extract(1, 'target', 'password'),
  // @ts-expect-error a string is not a payload
  () => decode('payload'),
  // @ts-expect-error the default export has no u
  () => promises.u('package.zip', 'target', 'password'),
];

export { extracted, keyed, decoded, settings, same, wrongCalls };
