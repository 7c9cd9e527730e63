'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { addon, settings } = require('./support/module');

const prefix = settings.CredentialPrefix;

test('pwd is the prefix followed by the Base64 of the UTF-8 bytes', async (t) => {
  // [text, expected Base64 part]
  const cases = [
    ['', ''],
    ['a', 'YQ=='],
    ['ab', 'YWI='],
    ['abc', 'YWJj'],
    ['é', 'w6k='], // one character, two UTF-8 bytes
    ['日本', '5pel5pys'],
    ['😀', '8J+YgA=='], // a surrogate pair in JavaScript, four UTF-8 bytes
    ['a\0b', 'YQBi'], // a zero character is part of the text
    ['?>~', 'Pz5+'],
  ];
  for (const [text, encoded] of cases) {
    await t.test(JSON.stringify(text), () => {
      assert.equal(addon.pwd(text), prefix + encoded);
      assert.equal(addon.pwd(text), prefix + Buffer.from(text, 'utf8').toString('base64'));
    });
  }
});

test('pwd of a long text matches Buffer Base64 and repeats exactly', () => {
  const text = 'x'.repeat(100_000) + 'ü'.repeat(1000) + '\0tail';
  const expected = prefix + Buffer.from(text).toString('base64');
  assert.equal(addon.pwd(text), expected);
  assert.equal(addon.pwd(text), expected);
});

test('a lone surrogate reaches the core as the replacement character', () => {
  // The host's UTF-8 conversion turns an unpaired surrogate into U+FFFD.
  assert.equal(addon.pwd('\ud800'), prefix + Buffer.from('\ufffd').toString('base64'));
});

// A short string is read once into a 2 KiB buffer; one that may not have
// ended there is read again in full. Characters of every UTF-8 width (a
// lone surrogate becomes the 3-byte U+FFFD) ending on each byte around that
// edge must come out whole, in pwd and in h alike.
test('texts around the 2 KiB edge of the first read come out whole', () => {
  const crypto = require('node:crypto');
  for (const character of ['a', 'é', '日', '😀', '\ud800']) {
    for (let bytes = 2030; bytes <= 2060; bytes++) {
      const width = Buffer.byteLength(character === '\ud800' ? '\ufffd' : character);
      const text = 'x'.repeat(bytes % width) + character.repeat(Math.floor(bytes / width));
      const utf8 = Buffer.from(text);
      assert.equal(addon.pwd(text), prefix + utf8.toString('base64'), `${character} ${bytes}`);
      const signature = crypto
        .createHmac('sha1', settings.UrlSigningKey)
        .update(utf8)
        .digest('base64');
      assert.equal(addon.h(text), signature, `${character} ${bytes}`);
    }
  }
});
