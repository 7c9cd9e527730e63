// Package signatures on node:crypto alone: the server signs a finished
// package, and anyone can check one, with the module's own rules. The whole
// comment of the package's end-of-central-directory record is
// "addon-signature-v1", one space and the Base64 of the 64-byte Ed25519
// signature (107 bytes). The signed message is "addon package v1", a zero
// byte and D, where D is SHA-256 over the SHA-256 digests, in order, of the
// consecutive 4 MiB pieces of the package from its first byte up to the
// comment's first byte (the last piece shorter).
'use strict';

const crypto = require('node:crypto');

const MARKER = 'addon-signature-v1';
const COMMENT_SIZE = 107;
const PIECE_SIZE = 4 * 1024 * 1024;
const END_RECORD = 0x06054b50;
const END_RECORD_SIZE = 22;
const END_SEARCH = 0xffff;
const MESSAGE_TEXT = Buffer.from('addon package v1\0', 'latin1');
const SIGNATURE_FORM = /^[A-Za-z0-9+/]{86}==$/;

// The tools' error class is passed in, so that these throw what the rest of
// addon/tools throws.
function bind(ToolsError) {
  const argumentError = (message) => new ToolsError(message, 'ERR_ADDON_TOOLS_ARGUMENT');
  const packageError = (message) => new ToolsError(message, 'ERR_ADDON_TOOLS_PACKAGE');

  function bytesOf(value, what) {
    if (Buffer.isBuffer(value)) return value;
    if (ArrayBuffer.isView(value))
      return Buffer.from(value.buffer, value.byteOffset, value.byteLength);
    if (value instanceof ArrayBuffer) return Buffer.from(value);
    throw argumentError(`${what}: the package must be a Buffer, a typed array or an ArrayBuffer`);
  }

  // The last end record in the package's final 64 KiB, as the module's
  // reader finds it (never at offset 0); -1 for none.
  function endRecordOf(bytes) {
    const from = Math.max(0, bytes.length - END_SEARCH);
    for (let at = bytes.length - END_RECORD_SIZE; at >= from && at > 0; at--) {
      if (bytes.readUInt32LE(at) === END_RECORD) return at;
    }
    return -1;
  }

  function digestOf(bytes, end) {
    const outer = crypto.createHash('sha256');
    const pieces = Math.max(1, Math.ceil(end / PIECE_SIZE));
    for (let n = 0; n < pieces; n++) {
      const piece = bytes.subarray(n * PIECE_SIZE, Math.min(end, (n + 1) * PIECE_SIZE));
      outer.update(crypto.createHash('sha256').update(piece).digest());
    }
    return outer.digest();
  }

  function messageOf(bytes, end) {
    return Buffer.concat([MESSAGE_TEXT, digestOf(bytes, end)]);
  }

  function privateKeyOf(key, what) {
    let object = key;
    if (!(key instanceof crypto.KeyObject)) {
      try {
        object = crypto.createPrivateKey(key);
      } catch (error) {
        throw argumentError(
          `${what}: the private key cannot be read (${error.code || error.message})`,
        );
      }
    }
    if (object.type !== 'private' || object.asymmetricKeyType !== 'ed25519') {
      throw argumentError(`${what}: the key must be an Ed25519 private key`);
    }
    return object;
  }

  function publicKeyOf(key, index) {
    if (key instanceof crypto.KeyObject && key.asymmetricKeyType === 'ed25519') {
      return key.type === 'private' ? crypto.createPublicKey(key) : key;
    }
    if (typeof key !== 'string' || !/^[0-9a-fA-F]{64}$/.test(key)) {
      throw argumentError(
        `verifyPackage: key ${index + 1} must be 64 hexadecimal digits or an Ed25519 KeyObject`,
      );
    }
    try {
      return crypto.createPublicKey({
        key: { kty: 'OKP', crv: 'Ed25519', x: Buffer.from(key, 'hex').toString('base64url') },
        format: 'jwk',
      });
    } catch {
      throw argumentError(`verifyPackage: key ${index + 1} is no Ed25519 public key`);
    }
  }

  /**
   * The package `bytes` with its end record's comment replaced by the
   * signature of `privateKey` (a KeyObject, or a PEM or DER key that
   * crypto.createPrivateKey reads). The package must end with its end
   * record and comment, nothing after them.
   */
  function signPackage(bytes, privateKey) {
    const input = bytesOf(bytes, 'signPackage');
    const key = privateKeyOf(privateKey, 'signPackage');
    const end = endRecordOf(input);
    if (end < 0)
      throw packageError('signPackage: the package has no end-of-central-directory record');
    const commentLength = input.readUInt16LE(end + 20);
    if (end + END_RECORD_SIZE + commentLength !== input.length) {
      throw packageError(
        'signPackage: the package does not end with its end-of-central-directory record and ' +
          'comment',
      );
    }
    const signed = Buffer.alloc(end + END_RECORD_SIZE + COMMENT_SIZE);
    input.copy(signed, 0, 0, end + 20);
    signed.writeUInt16LE(COMMENT_SIZE, end + 20);
    const signature = crypto.sign(null, messageOf(signed, end + END_RECORD_SIZE), key);
    signed.write(`${MARKER} ${signature.toString('base64')}`, end + END_RECORD_SIZE, 'latin1');
    return signed;
  }

  /**
   * Checks a package as a module built with `publicKeys` (64 hex digits
   * each, or Ed25519 KeyObjects) does: { signed, verified, key } where `key`
   * is the index of the key that verified it. An unsigned package is
   * { signed: false, verified: false }.
   */
  function verifyPackage(bytes, publicKeys) {
    const input = bytesOf(bytes, 'verifyPackage');
    if (!Array.isArray(publicKeys)) throw argumentError('verifyPackage: the keys must be an array');
    const keys = publicKeys.map(publicKeyOf);
    const end = endRecordOf(input);
    const comment = end < 0 ? Buffer.alloc(0) : input.subarray(end + END_RECORD_SIZE);
    if (!comment.subarray(0, MARKER.length).equals(Buffer.from(MARKER, 'latin1'))) {
      return { signed: false, verified: false };
    }
    const text = comment.toString('latin1');
    const encoded = text.slice(MARKER.length + 1);
    const wellFormed =
      input.readUInt16LE(end + 20) === COMMENT_SIZE && comment.length === COMMENT_SIZE &&
      text[MARKER.length] === ' ' && SIGNATURE_FORM.test(encoded) &&
      Buffer.from(encoded, 'base64').toString('base64') === encoded;
    if (!wellFormed) return { signed: true, verified: false };
    const signature = Buffer.from(encoded, 'base64');
    const message = messageOf(input, end + END_RECORD_SIZE);
    const key = keys.findIndex((publicKey) => crypto.verify(null, message, publicKey, signature));
    return key < 0 ? { signed: true, verified: false } : { signed: true, verified: true, key };
  }

  /**
   * A new Ed25519 signing key: { privateKeyPem (PKCS#8), publicKeyHex }, the
   * hex being what the settings' PackageVerifyKeys take.
   */
  function newSigningKey() {
    const { privateKey, publicKey } = crypto.generateKeyPairSync('ed25519');
    return {
      privateKeyPem: privateKey.export({ type: 'pkcs8', format: 'pem' }),
      publicKeyHex: Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url').toString('hex'),
    };
  }

  function publicKeyHexOf(privateKey) {
    const key = privateKeyOf(privateKey, 'publicKeyHex');
    return Buffer.from(
      crypto.createPublicKey(key).export({ format: 'jwk' }).x,
      'base64url',
    ).toString('hex');
  }

  return { signPackage, verifyPackage, newSigningKey, publicKeyHexOf, privateKeyOf };
}

module.exports = { bind, MARKER, COMMENT_SIZE, PIECE_SIZE };
