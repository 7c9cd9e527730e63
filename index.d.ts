// Types of the module's seven script functions: the exports object of the
// CommonJS entry (the ES module entry, index.d.mts, gives the same object as
// its default export and its functions by name). Every function checks its
// argument count and its string arguments first:
//   TypeError "Wrong number of arguments"  the count is wrong
//   TypeError "Wrong arguments"            a checked argument is not a primitive string
// A failure of the module's own work is a TypeError with the failure's text.

declare namespace addon {
  /** A function that `d` and `e` call, with no arguments and `this` undefined, for their key string. */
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
   * @throws {TypeError} "Wrong number of arguments", "Wrong arguments"
   * @throws {Error} "No key provider registered: call i(provider) first"
   * @throws whatever the key provider throws, unchanged; nothing is extracted
   * @throws {TypeError} "A string was expected" when the key provider returns no string
   * @throws {TypeError} "Error loading zip file!" (missing, not a ZIP package, truncated)
   * @throws {TypeError} "Error, couln't get the current entry info" (damaged central directory)
   * @throws {TypeError} "Error <code> opening internal file '<name>' in zip" (unsupported method, damaged header)
   * @throws {TypeError} "Error <code> reading internal file '<name>' in zip" (damaged data, wrong password, write failure)
   * @throws {TypeError} "Error -105 openinginternal file '<name>' in zip" (CRC or size mismatch)
   * @throws {TypeError} "Could not do anything useful." / "Could not convert arguments to utf8." (path conversion)
   */
  function e(archivePath: string, targetFolder: string): true;

  /**
   * Extracts the ZIP package at `archivePath` into `targetFolder` with `password`. Answers true or throws.
   *
   * @throws {TypeError} "Wrong number of arguments", "Wrong arguments"
   * @throws {TypeError} "Error loading zip file!" (missing, not a ZIP package, truncated)
   * @throws {TypeError} "Error, couln't get the current entry info" (damaged central directory)
   * @throws {TypeError} "Error <code> opening internal file '<name>' in zip" (unsupported method, damaged header)
   * @throws {TypeError} "Error <code> reading internal file '<name>' in zip" (damaged data, wrong password, write failure)
   * @throws {TypeError} "Error -105 openinginternal file '<name>' in zip" (CRC or size mismatch)
   * @throws {TypeError} "Could not do anything useful." / "Could not convert arguments to utf8." (path conversion)
   */
  function u(archivePath: string, targetFolder: string, password: string): true;

  /**
   * Builds the request token: "KWX " followed by the Base64 of a JSON record
   * with the user's data, a scrambled timestamp and the URL's signature.
   * `fl` and `lc` are read as signed 32-bit integers.
   *
   * @throws {TypeError} "Wrong number of arguments", "Wrong arguments" (arguments 0, 1 and 3)
   * @throws {TypeError} "A boolean was expected" (argument 2), "A number was expected" (4, 5),
   *   "A string was expected" (6)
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
   * @throws {TypeError} "Wrong number of arguments", "Wrong arguments"
   */
  function h(url: string): string;

  /**
   * Decodes a payload: drops its two-byte header, calls the key provider, undoes the scramble and
   * inflates the raw DEFLATE stream. Writes one line "4444:<zlib code>" per inflate pass to
   * standard output.
   *
   * @throws {Error} "Invalid argument" when `payload` is not a typed array
   * @throws {TypeError} "Payload too short: expected at least 2 bytes, got <n>"
   * @throws {Error} "No key provider registered: call i(provider) first"
   * @throws whatever the key provider throws, unchanged
   * @throws {TypeError} "A string was expected" when the key provider returns no string
   * @throws {TypeError} "Exception during zlib decompression: (-5) " (stream cut short or empty),
   *   "Exception during zlib decompression: (-3) <zlib's message>" (corrupt stream)
   * @throws {TypeError} "Decoded payload is larger than the longest string the host accepts (<n> bytes)"
   */
  function d(payload: PayloadBytes): string;

  /**
   * Derives a password: the prefix "KWX" followed by the Base64 of the text's UTF-8 bytes.
   *
   * @throws {TypeError} "Wrong number of arguments", "Wrong arguments"
   */
  function pwd(text: string): string;

  /**
   * Registers (or replaces) the key provider that `d` and `e` call.
   *
   * @throws {Error} "Invalid argument" when `provider` is a value the host cannot reference
   *   (a number, a string, none); the previous provider stays
   */
  function i(provider: KeyProvider): undefined;
}

export = addon;
