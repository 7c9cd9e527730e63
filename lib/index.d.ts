// Types of the module's seven script functions: the exports object of the
// CommonJS entry (the ES module entry, index.d.mts, gives the same object as
// its default export and its functions by name). Every function but d and i
// checks its argument count and its string arguments first:
//   TypeError "Wrong number of arguments"  the count is wrong
//   TypeError "Wrong arguments"            a checked argument is not a primitive string
// d and i take their first argument as it comes (the host refuses one of the
// wrong kind with Error "Invalid argument") and ignore any others.
// A failure of the module's own work is a TypeError with the failure's text.
// Every error the module raises itself is an AddonError with a `code` (listed
// per function below; any function may also raise ERR_ADDON_INTERNAL, e.g.
// when memory runs out); the host's conversion errors and what the key
// provider throws carry no code.

declare namespace addon {
  /**
   * The kind of a failure that the module, its loader or its promise forms raise (docs/api.md,
   * Error codes).
   */
  type AddonErrorCode =
    | 'ERR_ADDON_ARGUMENTS'
    | 'ERR_ADDON_NO_KEY_PROVIDER'
    | 'ERR_ADDON_PACKAGE_OPEN'
    | 'ERR_ADDON_PACKAGE_MISSING'
    | 'ERR_ADDON_PACKAGE_UNREADABLE'
    | 'ERR_ADDON_NOT_A_PACKAGE'
    | 'ERR_ADDON_PACKAGE_DAMAGED'
    | 'ERR_ADDON_ENTRY_INFO'
    | 'ERR_ADDON_ENTRY_OPEN'
    | 'ERR_ADDON_ENTRY_READ'
    | 'ERR_ADDON_ENTRY_CHECK'
    | 'ERR_ADDON_WRONG_PASSWORD'
    | 'ERR_ADDON_AUTHENTICATION_FAILED'
    | 'ERR_ADDON_OVERLAPPING_ENTRIES'
    | 'ERR_ADDON_TARGET_FOLDER'
    | 'ERR_ADDON_PATH_TEXT'
    | 'ERR_ADDON_OUT_OF_RESOURCES'
    | 'ERR_ADDON_PAYLOAD_TOO_SHORT'
    | 'ERR_ADDON_PAYLOAD_INFLATE'
    | 'ERR_ADDON_PAYLOAD_TOO_LARGE'
    | 'ERR_ADDON_TEXT_TOO_LONG'
    | 'ERR_ADDON_INTERNAL'
    | 'ERR_ADDON_TARGET_EXISTS'
    | 'ERR_ADDON_TARGET_IN_USE'
    | 'ERR_ADDON_LIMIT'
    | 'ERR_ADDON_ABORTED'
    | 'ERR_ADDON_SIGNATURE_MISSING'
    | 'ERR_ADDON_SIGNATURE_INVALID'
    | 'ERR_ADDON_NO_BINARY'
    | 'ERR_ADDON_WORKER_EXITED'
    | 'ERR_ADDON_OPTION';

  /**
   * An error the module raises itself: a TypeError (an Error for
   * ERR_ADDON_NO_KEY_PROVIDER) with `code`, and `resultCode` (the zlib or unzip
   * result, signed) where there is one. The host's conversion errors and the key
   * provider's exceptions carry no such code.
   */
  interface AddonError extends Error {
    code: AddonErrorCode;
    resultCode?: number;
    /** The promise forms' extractions: the package, as the call gave it. */
    path?: string;
    /** The promise forms' extractions: the entry at fault, where there is one. */
    entry?: string;
    /**
     * The promise forms' extractions: the system's error behind the failure (ENOENT, EACCES,
     * EISDIR...).
     */
    cause?: unknown;
    /**
     * The promise forms' decode: the inflate result of each pass, as `d` writes them in its "4444:"
     * lines.
     */
    inflateResults?: number[];
  }

  /**
   * A function that `d` and `e` call, with no arguments and `this` undefined, for their key string.
   */
  type KeyProvider = () => string;

  /**
   * What `d` reads its payload from: any typed array, a Buffer included (a Buffer is a
   * Uint8Array). Its bytes are read as they lie in memory. A DataView or an ArrayBuffer is
   * refused with Error "Invalid argument".
   */
  type PayloadBytes =
    | Int8Array
    | Uint8Array
    | Uint8ClampedArray
    | Int16Array
    | Uint16Array
    | Int32Array
    | Uint32Array
    | Float32Array
    | Float64Array
    | BigInt64Array
    | BigUint64Array;

  /**
   * Extracts the ZIP package at `archivePath` into `targetFolder`, with the
   * package password composed from the module's built-in pieces and the key
   * provider's string. Answers true or throws.
   *
   * @throws {TypeError} ERR_ADDON_ARGUMENTS "Wrong number of arguments", "Wrong arguments"
   * @throws {Error} ERR_ADDON_NO_KEY_PROVIDER "No key provider registered: call i(provider) first"
   * @throws whatever the key provider throws, unchanged; nothing is extracted
   * @throws {TypeError} "A string was expected" when the key provider returns no string
   * @throws {TypeError} ERR_ADDON_PACKAGE_OPEN "Error loading zip file!" (missing, not a ZIP
   *   package, truncated)
   * @throws {TypeError} ERR_ADDON_ENTRY_INFO "Error, couln't get the current entry info" (damaged
   *   central directory)
   * @throws {TypeError} ERR_ADDON_ENTRY_OPEN "Error <code> opening internal file '<name>' in zip"
   *   (unsupported method, damaged header, a WinZip AES entry cut short, of an unknown strength or
   *   version, or without a password)
   * @throws {TypeError} ERR_ADDON_ENTRY_READ "Error <code> reading internal file '<name>' in zip"
   *   (damaged data, wrong password, write failure)
   * @throws {TypeError} ERR_ADDON_ENTRY_CHECK "Error -105 openinginternal file '<name>' in zip"
   *   (CRC or size mismatch)
   * @throws {TypeError} ERR_ADDON_WRONG_PASSWORD "Wrong password for internal file '<name>' in zip"
   *   (WinZip AES: the password verifier differs)
   * @throws {TypeError} ERR_ADDON_AUTHENTICATION_FAILED "Authentication failed for internal file
   *   '<name>' in zip" (WinZip AES: altered data, or a wrong password that passed the verifier)
   * @throws {TypeError} ERR_ADDON_OVERLAPPING_ENTRIES "Error, overlapping entries in zip file"
   *   (nothing written)
   * @throws {TypeError} ERR_ADDON_TARGET_FOLDER "Error, couldn't create the target folder
   *   '<folder>'"
   * @throws {TypeError} ERR_ADDON_PATH_TEXT "Could not do anything useful." / "Could not convert
   *   arguments to utf8."
   * @throws {TypeError} ERR_ADDON_OUT_OF_RESOURCES "Error -1 reading internal file '<name>' in zip"
   *   (no descriptor, inode, disk space, quota or memory for a folder or file; `cause` is the
   *   system's error)
   * @throws {TypeError} ERR_ADDON_SIGNATURE_MISSING "Package signature missing" (a build that
   *   requires signed packages; nothing written)
   * @throws {TypeError} ERR_ADDON_SIGNATURE_INVALID "Package signature does not verify" (a build
   *   with verifying keys; nothing written)
   */
  function e(archivePath: string, targetFolder: string): true;

  /**
   * Extracts the ZIP package at `archivePath` into `targetFolder` with `password`. Answers true or
   *   throws.
   *
   * @throws {TypeError} ERR_ADDON_ARGUMENTS "Wrong number of arguments", "Wrong arguments"
   * @throws {TypeError} ERR_ADDON_PACKAGE_OPEN "Error loading zip file!" (missing, not a ZIP
   *   package, truncated)
   * @throws {TypeError} ERR_ADDON_ENTRY_INFO "Error, couln't get the current entry info" (damaged
   *   central directory)
   * @throws {TypeError} ERR_ADDON_ENTRY_OPEN "Error <code> opening internal file '<name>' in zip"
   *   (unsupported method, damaged header, a WinZip AES entry cut short, of an unknown strength or
   *   version, or without a password)
   * @throws {TypeError} ERR_ADDON_ENTRY_READ "Error <code> reading internal file '<name>' in zip"
   *   (damaged data, wrong password, write failure)
   * @throws {TypeError} ERR_ADDON_ENTRY_CHECK "Error -105 openinginternal file '<name>' in zip"
   *   (CRC or size mismatch)
   * @throws {TypeError} ERR_ADDON_WRONG_PASSWORD "Wrong password for internal file '<name>' in zip"
   *   (WinZip AES: the password verifier differs)
   * @throws {TypeError} ERR_ADDON_AUTHENTICATION_FAILED "Authentication failed for internal file
   *   '<name>' in zip" (WinZip AES: altered data, or a wrong password that passed the verifier)
   * @throws {TypeError} ERR_ADDON_OVERLAPPING_ENTRIES "Error, overlapping entries in zip file"
   *   (nothing written)
   * @throws {TypeError} ERR_ADDON_TARGET_FOLDER "Error, couldn't create the target folder
   *   '<folder>'"
   * @throws {TypeError} ERR_ADDON_PATH_TEXT "Could not do anything useful." / "Could not convert
   *   arguments to utf8."
   * @throws {TypeError} ERR_ADDON_OUT_OF_RESOURCES "Error -1 reading internal file '<name>' in zip"
   *   (no descriptor, inode, disk space, quota or memory for a folder or file; `cause` is the
   *   system's error)
   * @throws {TypeError} ERR_ADDON_SIGNATURE_MISSING "Package signature missing" (a build that
   *   requires signed packages; nothing written)
   * @throws {TypeError} ERR_ADDON_SIGNATURE_INVALID "Package signature does not verify" (a build
   *   with verifying keys; nothing written)
   */
  function u(archivePath: string, targetFolder: string, password: string): true;

  /**
   * Builds the request token: "KWX " followed by the Base64 of a JSON record
   * with the user's data, a scrambled timestamp and the URL's signature.
   * `fl` and `lc` are read as signed 32-bit integers.
   *
   * @throws {TypeError} ERR_ADDON_ARGUMENTS "Wrong number of arguments", "Wrong arguments"
   *   (arguments 0, 1 and 3)
   * @throws {TypeError} "A boolean was expected" (argument 2), "A number was expected" (4, 5),
   *   "A string was expected" (6)
   * @throws {TypeError} ERR_ADDON_TEXT_TOO_LONG the token would be longer than the longest string
   *   the host accepts
   */
  function g(
    url: string,
    userId: string,
    member: boolean,
    userToken: string,
    fl: number,
    lc: number,
    campaign: string,
  ): string;

  /**
   * Signs a URL: the Base64 text (28 characters) of its HMAC-SHA1 under the module's signing key.
   *
   * @throws {TypeError} ERR_ADDON_ARGUMENTS "Wrong number of arguments", "Wrong arguments"
   */
  function h(url: string): string;

  /**
   * Decodes a payload: drops its two-byte header, calls the key provider, undoes the scramble and
   * inflates the raw DEFLATE stream. Writes one line "4444:<zlib code>" per inflate pass to
   * standard output.
   *
   * @throws {Error} "Invalid argument" (the host's; no code) when `payload` is not a typed array
   * @throws {TypeError} ERR_ADDON_PAYLOAD_TOO_SHORT "Payload too short: expected at least 2 bytes,
   *   got <n>"
   * @throws {Error} ERR_ADDON_NO_KEY_PROVIDER "No key provider registered: call i(provider) first"
   * @throws whatever the key provider throws, unchanged
   * @throws {TypeError} "A string was expected" when the key provider returns no string
   * @throws {TypeError} ERR_ADDON_PAYLOAD_INFLATE "Exception during zlib decompression: (-5) "
   *   (stream cut
   *   short or empty), "Exception during zlib decompression: (-3) <zlib's message>" (corrupt
   *   stream)
   * @throws {TypeError} ERR_ADDON_PAYLOAD_TOO_LARGE "Decoded payload is larger than the longest
   *   string the host accepts (<n> bytes)"
   */
  function d(payload: PayloadBytes): string;

  /**
   * Derives a password: the prefix "KWX" followed by the Base64 of the text's UTF-8 bytes.
   *
   * @throws {TypeError} ERR_ADDON_ARGUMENTS "Wrong number of arguments", "Wrong arguments"
   * @throws {TypeError} ERR_ADDON_TEXT_TOO_LONG the password would be longer than the longest
   *   string the host accepts
   */
  function pwd(text: string): string;

  /**
   * Registers (or replaces) the key provider that `d` and `e` call.
   *
   * @throws {Error} "Invalid argument" (the host's; no code) when `provider` is a value the host
   *   cannot reference (a number, a string, none); the previous provider stays
   */
  function i(provider: KeyProvider): undefined;
}

export = addon;
