// addon/tools from an ES module: the named functions and the classes, then
// calls the types must refuse.
/// <reference types="node" />
import { SettingsError, ToolsError, decodeToken, makePayload, signUrl } from 'addon/tools';

const payload: Buffer = makePayload('text', 'settings.json');
const signature: string = signUrl(payload, 'settings.json');
const ok: boolean = decodeToken('KWX e30=', 'settings.json').ok;
function codeOf(error: unknown): string | undefined {
  if (error instanceof ToolsError) return error.code;
  if (error instanceof SettingsError) return error.name;
  return undefined;
}

const wrongCalls = [
  // @ts-expect-error signUrl needs the settings
  () => signUrl('https://example.test/'),
  // @ts-expect-error decodeToken answers a record, not a boolean
  (): boolean => decodeToken('KWX e30=', 'settings.json'),
  // @ts-expect-error a ToolsError's code is one of the tools' codes
  (error: ToolsError): 'ERR_ADDON_ARGUMENTS' => error.code,
];

export { payload, signature, ok, codeOf, wrongCalls };
