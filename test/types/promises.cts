// The promise forms' CommonJS entry as an application's TypeScript sees it:
// each form called once with the types it takes, then calls the types must
// refuse.
import promises = require('addon/promises');
import type { CallOptions, Payload } from 'addon/promises';

const options: CallOptions = { signal: new AbortController().signal };
const payload: Payload = new Uint16Array(2);
const extracted: Promise<true> = promises.extract('package.zip', 'target', 'password', options);
const keyed: Promise<true> = promises.extractWithKey('package.zip', 'target');
const decoded: Promise<string> = promises.decode(payload, options);
const settings: { maxWorkers: number } = promises.configure({ maxWorkers: 3 });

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
  async () => {
    // @ts-expect-error extract resolves with true
    const text: string = await promises.extract('package.zip', 'target', 'password');
    return text;
  },
];

export { extracted, keyed, decoded, settings, wrongCalls };
