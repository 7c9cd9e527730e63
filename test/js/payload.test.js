'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const zlib = require('node:zlib');
const { addon } = require('./support/module');
const { makePayload, decodeInChild } = require('./support/payloads');

// Deterministic text that barely compresses, so its stream runs over many
// table lengths (the scramble index wraps every 255 bytes).
function noisyText(length) {
  let state = 12345;
  let text = '';
  while (text.length < length) {
    state = (state * 1103515245 + 12345) % 2147483648;
    text += String.fromCharCode(33 + (state % 94));
  }
  return text;
}

// Lines of a successful decode of `byteLength` output bytes: one per pass of
// at most 32768 bytes, 0 for each pass that leaves the stream open and 1 for
// the one that ends it. The pass that fills its 32768 bytes with the last
// output also ends the stream, so an exact multiple takes no extra pass.
function passLines(byteLength) {
  const passes = Math.max(1, Math.ceil(byteLength / 32768));
  return [...Array(passes - 1).fill('4444:0'), '4444:1'];
}

const roundTrips = [
  ['empty text', ''],
  ['ASCII', 'hello, payload'],
  ['non-ASCII', 'Grüße, 日本語, 😀'],
  ['a zero byte inside', 'before\0after'],
  ['over 32768 bytes (several passes)', 'line of a longer text\n'.repeat(5000)],
  ['exactly 32768 bytes (one full pass)', noisyText(32768)],
  ['exactly 65536 bytes (two full passes)', 'sixteen bytes.\r\n'.repeat(4096)],
  ['32769 bytes (one byte into a second pass)', noisyText(32769)],
  // About 1000 times its stream: the output outgrows every size guessed from it.
  ['a text far larger than its stream', 'z'.repeat((1 << 20) + 5)],
  ['a stream of several table lengths', noisyText(3000)],
];

test('d returns the text of a payload', async (t) => {
  const outcomes = decodeInChild(roundTrips.map(([, text]) => makePayload(text)));
  assert.ok(makePayload(noisyText(3000)).length > 2 + 3 * 255, 'the noisy stream wraps the table');
  for (const [n, [description, text]] of roundTrips.entries()) {
    await t.test(description, () => {
      assert.equal(outcomes[n].error, undefined);
      assert.equal(outcomes[n].value, text);
      assert.deepEqual(outcomes[n].lines, passLines(Buffer.byteLength(text)));
    });
  }
});

// The inflated bytes become the string that UTF-8 decoding gives, whichever
// way the module has the host make it: bytes that are not UTF-8 become
// U+FFFD, never the Latin-1 characters of the same values. The non-ASCII
// bytes sit at the start, the end and either side of 4096-byte boundaries of
// a longer text.
const asciiRun = 'x'.repeat(10000);
const byteCases = [
  [
    'every ASCII byte',
    Buffer.from([...Array(128).keys()]),
    String.fromCharCode(...Array(128).keys()),
  ],
  ['a Latin-1 byte that is not UTF-8', Buffer.from('caf\xe9', 'latin1'), 'caf\ufffd'],
  ['0xFF between ASCII', Buffer.from([0x61, 0xff, 0x62]), 'a\ufffdb'],
  ['an overlong form', Buffer.from([0xc0, 0xaf]), '\ufffd\ufffd'],
  ['an encoded surrogate', Buffer.from([0xed, 0xa0, 0x80]), '\ufffd\ufffd\ufffd'],
  ['a sequence cut short at the end', Buffer.from([0x41, 0xe2, 0x82]), 'A\ufffd'],
  ...[0, 4095, 4096, 8192, 9999].map((at) => [
    `valid UTF-8 at byte ${at} of a long ASCII text`,
    Buffer.from(`${asciiRun.slice(0, at)}é${asciiRun.slice(at)}`),
    `${asciiRun.slice(0, at)}é${asciiRun.slice(at)}`,
  ]),
  [
    'a lone 0x80 as the last byte of a long ASCII text',
    Buffer.concat([Buffer.from(asciiRun), Buffer.from([0x80])]),
    `${asciiRun}\ufffd`,
  ],
];

test('d reads the inflated bytes as UTF-8', async (t) => {
  const outcomes = decodeInChild(byteCases.map(([, bytes]) => makePayload(bytes)));
  for (const [n, [description, , text]] of byteCases.entries()) {
    await t.test(description, () => {
      assert.equal(outcomes[n].error, undefined);
      assert.equal(outcomes[n].value, text);
    });
  }
});

test('what d reads of the buffer', async (t) => {
  const text = 'the same text every time';
  const payload = makePayload(text);
  const stream = zlib.deflateRawSync(text);
  const inside = Buffer.concat([
    Buffer.from('leading bytes'),
    payload,
    Buffer.from('trailing bytes'),
  ]);
  const cases = [
    ['header bytes are ignored', makePayload(text, { header: [0xff, 0x00] })],
    [
      'bytes after the final block are ignored',
      makePayload(text, { stream: Buffer.concat([stream, Buffer.from('junk')]) }),
    ],
    [
      'a slice of a larger buffer is read from its own start',
      inside.subarray(13, 13 + payload.length),
    ],
  ];
  const outcomes = decodeInChild(cases.map(([, buffer]) => buffer));
  for (const [n, [description]] of cases.entries()) {
    await t.test(description, () => {
      assert.deepEqual(outcomes[n], { value: text, lines: ['4444:1'] });
    });
  }
  await t.test('a Uint8Array that is not a Buffer', () => {
    // Decoded in this process: the provider below is never consulted for the text.
    addon.i(() => 'key');
    assert.equal(addon.d(new Uint8Array(payload)), text);
  });
  // Every kind of typed array, as a view that starts 8 bytes into its buffer
  // (bytes that would not decode as a header and stream) and ends past the
  // payload at a whole element: d reads the view's bytes, from its offset and
  // for its length in bytes, not its element count.
  const kinds = [
    Int8Array,
    Uint8Array,
    Uint8ClampedArray,
    Int16Array,
    Uint16Array,
    Int32Array,
    Uint32Array,
    Float32Array,
    Float64Array,
    BigInt64Array,
    BigUint64Array,
  ];
  const offset = 8;
  const viewLength = Math.ceil(payload.length / 8) * 8;
  const block = new Uint8Array(offset + viewLength + 8).fill(0xff);
  block.set(payload, offset);
  block.fill(0, offset + payload.length, offset + viewLength); // after the final block: ignored
  for (const Kind of kinds) {
    await t.test(`a ${Kind.name} over part of a buffer`, () => {
      addon.i(() => 'key');
      const view = new Kind(block.buffer, offset, viewLength / Kind.BYTES_PER_ELEMENT);
      assert.equal(addon.d(view), text);
    });
  }
});

const decodeFailure = (code, zlibText = '') => ({
  name: 'TypeError',
  message: `Exception during zlib decompression: (${code}) ${zlibText}`,
  code: 'ERR_ADDON_PAYLOAD_INFLATE',
  resultCode: code,
});
const tooShort = (length) => ({
  name: 'TypeError',
  message: `Payload too short: expected at least 2 bytes, got ${length}`,
  code: 'ERR_ADDON_PAYLOAD_TOO_SHORT',
});

test('d reports payloads that do not decode', async (t) => {
  const long = 'x'.repeat(40000) + noisyText(2000);
  const longStream = zlib.deflateRawSync(long);
  // [description, payload, error, lines]
  const cases = [
    ['0 bytes', Buffer.alloc(0), tooShort(0), []],
    ['1 byte', Buffer.from([1]), tooShort(1), []],
    ['2 bytes: an empty stream', Buffer.from([1, 2]), decodeFailure(-5), ['4444:-5']],
    [
      'a truncated stream',
      makePayload('', { stream: longStream.subarray(0, longStream.length - 20) }),
      decodeFailure(-5),
      // A full pass, a pass that uses up the input, a pass that makes no progress.
      ['4444:0', '4444:0', '4444:-5'],
    ],
    [
      'invalid block type',
      makePayload('', { stream: Buffer.from([0x07]) }),
      decodeFailure(-3, 'invalid block type'),
      ['4444:-3'],
    ],
    [
      // The zlib header's bytes read as DEFLATE: a stored block with bad lengths.
      'a zlib-wrapped stream',
      makePayload('', { stream: zlib.deflateSync('wrapped text') }),
      decodeFailure(-3, 'invalid stored block lengths'),
      ['4444:-3'],
    ],
  ];
  const outcomes = decodeInChild(cases.map(([, payload]) => payload));
  for (const [n, [description, , error, lines]] of cases.entries()) {
    await t.test(description, () => {
      assert.deepEqual(outcomes[n], { error, lines });
    });
  }
});

test('d stops before the provider when the argument is not a payload', async (t) => {
  let calls = 0;
  addon.i(() => {
    calls++;
    return 'key';
  });
  const notTypedArray = { name: 'Error', message: 'Invalid argument', code: undefined };
  const cases = [
    ['no argument', () => addon.d(), notTypedArray],
    ['a string', () => addon.d('payload'), notTypedArray],
    ['a DataView', () => addon.d(new DataView(new ArrayBuffer(8))), notTypedArray],
    ['an empty Buffer', () => addon.d(Buffer.alloc(0)), tooShort(0)],
    [
      'a 1-byte slice of a larger Buffer',
      () => addon.d(Buffer.alloc(64).subarray(10, 11)),
      tooShort(1),
    ],
  ];
  for (const [description, call, expected] of cases) {
    await t.test(description, () => {
      assert.throws(call, (error) => {
        assert.deepEqual(
          { name: error.constructor.name, message: error.message, code: error.code },
          expected,
        );
        return true;
      });
      assert.equal(calls, 0);
    });
  }
});

test('d with no provider registered decodes nothing', () => {
  const [outcome] = decodeInChild([makePayload('secret')], { provider: false });
  assert.deepEqual(outcome, {
    error: {
      name: 'Error',
      message: 'No key provider registered: call i(provider) first',
      code: 'ERR_ADDON_NO_KEY_PROVIDER',
    },
    lines: [],
  });
});
