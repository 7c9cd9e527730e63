// Types of require('addon/tools') and import ... from 'addon/tools'.
// They need nothing but TypeScript's own library: where Node's types are
// present, what makePayload returns is Node's Buffer, else a Uint8Array (it
// is a Buffer at run time either way).

/** Node's Buffer where the program has Node's types, else the Uint8Array that a Buffer is. */
export type BufferLike = typeof globalThis extends { Buffer: { alloc(size: number): infer B } }
  ? B
  : Uint8Array;

/** The settings file's values, as the build checks them. */
export interface Settings {
  CredentialPrefix: string;
  UrlSigningKey: string;
  TimestampOffset: number;
  TimestampMarker: string;
  PayloadScrambleTable: string;
  PackagePasswordPart1: string;
  PackagePasswordPart2: string;
  /** Ed25519 public keys (64 hex digits each) that signed packages are checked with. */
  PackageVerifyKeys?: string[];
  /** Whether an unsigned package is refused (with PackageVerifyKeys; default true). */
  RequirePackageSignature?: boolean;
}

/** The path of a settings file (read and checked on every call), or its checked values. */
export type SettingsSource = string | Settings;

/**
 * A settings file that breaks a rule; the message names the file, the key and
 * the rule (with a length or a position), never a value.
 */
export class SettingsError extends Error {
  name: 'SettingsError';
  code: 'ERR_ADDON_SETTINGS';
}

/**
 * Bad input: a malformed token or signature, an entry the module could not extract, a wrong
 * argument.
 */
export class ToolsError extends Error {
  name: 'ToolsError';
  code:
    | 'ERR_ADDON_TOOLS_TOKEN'
    | 'ERR_ADDON_TOOLS_SIGNATURE'
    | 'ERR_ADDON_TOOLS_PACKAGE'
    | 'ERR_ADDON_TOOLS_ARGUMENT'
    | 'ERR_ADDON_TOOLS_PEER_MISSING';
  /**
   * decodeToken: the scheme label or the timestamp marker has its form but another value (a token
   * made with other settings).
   */
  otherSettings?: true;
}

/** Reads and checks a settings file once; throws SettingsError. */
export function loadSettings(file: string): Readonly<Settings>;

/**
 * The fingerprint line of a settings file or of a built binary, given as a path
 * or as its bytes: "addon-settings-fingerprint:" and 32 lower-case hex digits
 * (the first 16 bytes of SHA-256 over the settings' canonical form), then
 * " development" for the development settings. Null for a binary that carries
 * none; throws SettingsError for a settings file that breaks a rule, ToolsError
 * (ERR_ADDON_TOOLS_ARGUMENT) for a file that cannot be read.
 */
export function settingsFingerprint(fileOrBuffer: string | Uint8Array): string | null;

/** The payload that d decodes to `input` (a string is taken as UTF-8). */
export function makePayload(
  input: string | Uint8Array,
  settings: SettingsSource,
  options?: { header?: ArrayLike<number> },
): BufferLike;

/** h's signature of `url`: 28 Base64 characters. */
export function signUrl(url: string | Uint8Array, settings: SettingsSource): string;

/**
 * Whether `signature` is h's signature of `url` (constant-time); throws ToolsError for a signature
 * of the wrong form.
 */
export function verifyUrlSignature(
  url: string | Uint8Array,
  signature: string,
  settings: SettingsSource,
): boolean;

/** The record that g writes into a request token. */
export interface TokenRecord {
  campaign: string;
  fl: number;
  lc: number;
  t: string;
  token: string;
  urlsign: string;
  userid: string;
  v_lumo: boolean;
}

export interface DecodedToken {
  /** The scheme label, CredentialPrefix. */
  scheme: string;
  record: TokenRecord;
  /** The client's time in seconds since 1970 UTC; null when its clock failed. */
  time: number | null;
  date: Date | null;
  /** True when the client could not read its clock (g then writes the time -1). */
  clockFailed: boolean;
  /** time - now in seconds (positive: the client's clock is ahead); null when the clock failed. */
  skewSeconds: number | null;
  /**
   * |skewSeconds| <= maxSkewSeconds, false when the clock failed; undefined when no maxSkewSeconds
   * was given.
   */
  withinSkew: boolean | undefined;
  /** Whether urlsign is the signature of `url`; undefined when no url was given. */
  urlSignatureMatches: boolean | undefined;
  /** Every check that was asked for passed. */
  ok: boolean;
}

/**
 * Reads a request token of g; throws ToolsError (code ERR_ADDON_TOOLS_TOKEN) naming the part that
 * is malformed.
 */
export function decodeToken(
  token: string,
  settings: SettingsSource,
  options?: { url?: string | Uint8Array; now?: Date | number; maxSkewSeconds?: number },
): DecodedToken;

export interface PackageEntry {
  /** The stored name, "/" between folders; a folder's may end in "/". */
  name: string;
  /** The content (a string as UTF-8); default empty. */
  data?: string | Uint8Array;
  /** A file whose content the entry gets, in place of data. */
  file?: string;
  directory?: boolean;
  /** Modification time (Date or milliseconds since 1970); default now. */
  mtime?: Date | number;
  method?: 'deflate' | 'store';
}

/**
 * { password } for u, { key } for e (password = PackagePasswordPart1 + PackagePasswordPart2 + key),
 * null for a plain package.
 */
export type PackageCredentials =
  { password: string | Uint8Array } | { key: string | Uint8Array } | null;

export interface PackageOptions {
  /** IANA time zone of the DOS times (default: this process's zone). */
  timeZone?: string;
  /** Method of entries that name none (default "deflate"). */
  method?: 'deflate' | 'store';
  /**
   * Encryption of file entries (default "zipcrypto", the traditional one; the AES ones are WinZip
   * AES).
   */
  encryption?: 'zipcrypto' | 'aes-128' | 'aes-192' | 'aes-256';
  /** WinZip AES version: 1 (AE-1, with the CRC-32) or 2 (AE-2, no CRC-32; the default). */
  aesVersion?: 1 | 2;
  /** Signs the package with this Ed25519 private key (as signPackage takes it). */
  signWith?: SigningKey;
}

/**
 * A key of node:crypto (a KeyObject), by its shape, so that these
 * declarations need no Node types: a KeyObject is one.
 */
export interface KeyObjectLike {
  readonly type: string;
  readonly asymmetricKeyType?: string;
}

/** An Ed25519 private key: a KeyObject, or PEM or DER that crypto.createPrivateKey reads. */
export type SigningKey = KeyObjectLike | string | Uint8Array;

/** The package with its end record's comment replaced by the Ed25519 signature of `privateKey`. */
export function signPackage(bytes: Uint8Array | ArrayBuffer, privateKey: SigningKey): BufferLike;

/**
 * Checks a package as a module built with these PackageVerifyKeys does; `key` is the index of the
 * key that verified it.
 */
export function verifyPackage(
  bytes: Uint8Array | ArrayBuffer,
  publicKeys: Array<string | KeyObjectLike>,
): { signed: boolean; verified: boolean; key?: number };

/** A new Ed25519 signing key: PKCS#8 PEM, and the public key's hex for PackageVerifyKeys. */
export function newSigningKey(): { privateKeyPem: string; publicKeyHex: string };

/** The public key's hex (for PackageVerifyKeys) of an Ed25519 private key. */
export function publicKeyHexOf(privateKey: SigningKey): string;

/**
 * Writes a package (ZipCrypto or WinZip AES) from entries or from a folder's files and folders.
 * Needs the optional peer dependency @zip.js/zip.js (ToolsError ERR_ADDON_TOOLS_PEER_MISSING
 * without it).
 */
export function makePackage(
  source: PackageEntry[] | string,
  outFile: string,
  credentials: PackageCredentials,
  settings?: SettingsSource,
  options?: PackageOptions,
): Promise<{ file: string; entries: number; bytes: number }>;
