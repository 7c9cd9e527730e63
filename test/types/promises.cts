// The promise forms' CommonJS entry as an application's TypeScript sees it:
// each form called once with the types it takes, then calls the types must
// refuse.
/// <reference types="node" />
import promises = require('addon/promises');
import type { CallOptions, ExtractionOptions, ExtractionReport, Payload } from 'addon/promises';

const options: CallOptions = { signal: new AbortController().signal };
const payload: Payload = new Uint16Array(2);
const extraction: ExtractionOptions = {
  ...options,
  limits: { bytes: 1 << 30, entries: 10000, depth: 32 },
  onProgress: ({ entries, entriesTotal, bytes, bytesTotal }) =>
    void [entries, entriesTotal, bytes, bytesTotal],
  atomic: 'replace',
  requireSignature: true,
};
const extracted: Promise<ExtractionReport> = promises.extract(
  'package.zip',
  'target',
  'password',
  extraction,
);
const keyed: Promise<ExtractionReport> = promises.extractWithKey('package.zip', 'target');
const decoded: Promise<string> = promises.decode(payload, options);
const settings: { maxWorkers: number; extractThreads: number } = promises.configure({
  maxWorkers: 3,
  extractThreads: 2,
});

const wrongCalls = [
  // @ts-expect-error the password is missing
  () => promises.extract('package.zip', 'target'),
  // @ts-expect-error extractWithKey takes no password
  () => promises.extractWithKey('package.zip', 'target', 'password'),
  // @ts-expect-error a DataView is not a typed array
  () => promises.decode(new DataView(new ArrayBuffer(2))),
  // @ts-expect-error the signal is an AbortSignal
  () => promises.decode(payload, { signal: true }),
  // @ts-expect-error maxWorkers is a number
  () => promises.configure({ maxWorkers: '2' }),
  // @ts-expect-error extractThreads is a number
  () => promises.configure({ extractThreads: '2' }),
  // @ts-expect-error a limit is a number
  () => promises.extract('package.zip', 'target', 'password', { limits: { bytes: '1' } }),
  // @ts-expect-error atomic is 'create' or 'replace'
  () => promises.extract('package.zip', 'target', 'password', { atomic: true }),
  // @ts-expect-error requireSignature is a boolean
  () => promises.extract('package.zip', 'target', 'password', { requireSignature: 'yes' }),
  // @ts-expect-error decode takes no limits
  () => promises.decode(payload, { limits: {} }),
  async () => {
    const report = await promises.extract('package.zip', 'target', 'password');
    const reasons: string[] = report.skipped.map(({ reason }) => reason);
    // @ts-expect-error extract resolves with the report
    const text: string = report;
    return [text, reasons, report.written.join()];
  },
];

export { extracted, keyed, decoded, settings, wrongCalls };
