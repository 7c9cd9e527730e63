// Types of the module's seven script functions. Every function throws a
// TypeError "Wrong number of arguments" or "Wrong arguments" when its
// arguments fail the module's checks, and a TypeError with the failure's text
// when its own work fails; both are AddonErrors.

/** The kind of a failure that the module raises itself (README, Error codes). */
export type AddonErrorCode =
  | 'ERR_ADDON_ARGUMENTS'
  | 'ERR_ADDON_NO_KEY_PROVIDER'
  | 'ERR_ADDON_PACKAGE_OPEN'
  | 'ERR_ADDON_ENTRY_INFO'
  | 'ERR_ADDON_ENTRY_OPEN'
  | 'ERR_ADDON_ENTRY_READ'
  | 'ERR_ADDON_ENTRY_CHECK'
  | 'ERR_ADDON_OVERLAPPING_ENTRIES'
  | 'ERR_ADDON_TARGET_FOLDER'
  | 'ERR_ADDON_PATH_TEXT'
  | 'ERR_ADDON_PAYLOAD_TOO_SHORT'
  | 'ERR_ADDON_PAYLOAD_INFLATE'
  | 'ERR_ADDON_PAYLOAD_TOO_LARGE'
  | 'ERR_ADDON_TEXT_TOO_LONG'
  | 'ERR_ADDON_INTERNAL';

/**
 * An error the module raises itself: a TypeError (an Error for
 * ERR_ADDON_NO_KEY_PROVIDER) with `code`, and `resultCode` (the zlib or unzip
 * result, signed) where there is one. The host's conversion errors and the key
 * provider's exceptions carry no such code.
 */
export interface AddonError extends Error {
  code: AddonErrorCode;
  resultCode?: number;
}

/** A function that `d` and `e` call, with no arguments and `this` undefined, for their key string. */
export type KeyProvider = () => string;

/**
 * Extracts the ZIP package at `archivePath` into `targetFolder`, with the
 * package password composed from the module's built-in pieces and the key
 * provider's string. Answers true or throws.
 */
export function e(archivePath: string, targetFolder: string): boolean;

/** Extracts the ZIP package at `archivePath` into `targetFolder` with `password`. Answers true or throws. */
export function u(archivePath: string, targetFolder: string, password: string): boolean;

/**
 * Builds the request token: "KWX " followed by the Base64 of a JSON record
 * with the user's data, a scrambled timestamp and the URL's signature.
 * `fl` and `lc` are read as signed 32-bit integers.
 */
export function g(
  url: string,
  userId: string,
  member: boolean,
  userToken: string,
  fl: number,
  lc: number,
  campaign: string,
): string;

/** Signs a URL: the Base64 text (28 characters) of its HMAC-SHA1 under the module's signing key. */
export function h(url: string): string;

/**
 * Decodes a payload: drops its two-byte header, calls the key provider, undoes the scramble and
 * inflates the raw DEFLATE stream. Writes one line "4444:<zlib code>" per inflate pass to
 * standard output.
 */
export function d(payload: Uint8Array): string;

/** Derives a password: the prefix "KWX" followed by the Base64 of the text's UTF-8 bytes. */
export function pwd(text: string): string;

/** Registers (or replaces) the key provider that `d` and `e` call. */
export function i(provider: KeyProvider): undefined;
