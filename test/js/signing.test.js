'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { addon, settings } = require('./support/module');

const signature = (url) =>
  crypto.createHmac('sha1', settings.UrlSigningKey).update(url, 'utf8').digest('base64');

function decodeToken(token) {
  assert.equal(token.slice(0, 4), `${settings.CredentialPrefix} `);
  assert.match(token.slice(4), /^[A-Za-z0-9+/]*={0,2}$/);
  return Buffer.from(token.slice(4), 'base64').toString('utf8');
}

// The "t" member as the time it stands for, in seconds.
function stampedSeconds(t) {
  assert.equal(t.slice(0, 3), settings.TimestampMarker);
  const digits = Buffer.from(t.slice(3), 'base64').toString('latin1');
  assert.match(digits, /^-?[0-9]+$/);
  return Number(digits) - settings.TimestampOffset;
}

function expectedText(fields) {
  const q = (s) => `"${s}"`;
  return (
    `{\n` +
    `   "campaign" : ${q(fields.campaign)},\n` +
    `   "fl" : ${fields.fl},\n` +
    `   "lc" : ${fields.lc},\n` +
    `   "t" : ${q(fields.t)},\n` +
    `   "token" : ${q(fields.token)},\n` +
    `   "urlsign" : ${q(fields.urlsign)},\n` +
    `   "userid" : ${q(fields.userid)},\n` +
    `   "v_lumo" : ${fields.member}\n` +
    `}\n`
  );
}

test('h is the Base64 HMAC-SHA1 of the URL under the built-in key', async (t) => {
  const cases = [
    ['empty', ''],
    ['short', 'https://api.example.test/'],
    ['query and fragment', 'https://api.example.test/v1/items?id=7&sort=desc#top'],
    ['non-ASCII', 'https://例え.テスト/パス?q=Grüße&e=😀'],
    ['zero character inside', 'a\0b'],
    ['several KiB', `https://api.example.test/${'segment/'.repeat(1000)}`],
    ['one block of key-padded input', 'x'.repeat(64)],
  ];
  for (const [name, url] of cases) {
    await t.test(name, () => {
      const result = addon.h(url);
      assert.equal(result, signature(url));
      assert.equal(result.length, 28);
      assert.ok(result.endsWith('=') && !result.endsWith('=='));
    });
  }
});

test('g builds the exact record text', async (t) => {
  // [name, arguments (url, userid, member, token, fl, lc, campaign), written strings]
  const cases = [
    ['plain', ['https://a.test/x', 'user-1', true, 'abc', 1, 2, 'spring'], {}],
    ['negative integers and a false flag', ['u', 'id', false, 't', -5, -2147483648, 'c'], {}],
    [
      'numbers mapped to 32 bits',
      ['u', 'id', true, 't', 2 ** 32 + 3, -1.9, 'c'],
      { fl: 3, lc: -1 },
    ],
    [
      'quote and line feed in the token',
      ['u', 'id', true, 'say "hi"\nbye', 0, 0, 'c'],
      { token: 'say \\"hi\\"\\nbye' },
    ],
    ['backslash and slash', ['u', 'a\\b/c', true, 't', 0, 0, 'c'], { userid: 'a\\\\b/c' }],
    [
      'control bytes',
      ['u', 'id', true, '\b\f\r\t\x01\x0b\x1f\x7f', 0, 0, 'c'],
      { token: '\\b\\f\\r\\t\\u0001\\u000B\\u001F\x7f' },
    ],
    [
      'a zero character ends the campaign',
      ['u', 'id', true, 't', 0, 0, 'spring\0hidden'],
      { campaign: 'spring' },
    ],
    ['non-Latin campaign as raw UTF-8', ['u', 'id', true, 't', 0, 0, 'Весна 春 🌸'], {}],
    ['empty strings', ['', '', true, '', 0, 0, ''], {}],
  ];
  for (const [name, args, written] of cases) {
    await t.test(name, () => {
      const [url, userid, member, token, fl, lc, campaign] = args;
      const text = decodeToken(addon.g(...args));
      const t = /\n {3}"t" : "([^"]*)",\n/.exec(text)?.[1];
      assert.ok(t, text);
      assert.equal(
        text,
        expectedText({
          campaign,
          fl,
          lc,
          token,
          userid,
          member,
          urlsign: signature(url),
          t,
          ...written,
        }),
      );
    });
  }
});

test('g stamps the current time plus the offset', () => {
  const before = Math.floor(Date.now() / 1000);
  const text = decodeToken(addon.g('u', 'id', true, 't', 0, 0, 'c'));
  const after = Math.floor(Date.now() / 1000);
  const t = /"t" : "([^"]*)"/.exec(text)[1];
  const seconds = stampedSeconds(t);
  assert.ok(
    seconds >= before - 1 && seconds <= after + 1,
    `${seconds} not in [${before}, ${after}]`,
  );
  if (String(seconds + settings.TimestampOffset).length === 10) {
    assert.equal(t.length, 19);
    assert.ok(t.endsWith('=='));
  }
});

test('g signs its URL exactly as h does', () => {
  for (const url of ['', 'https://api.example.test/v1?a=1', 'ü'.repeat(2000)]) {
    const text = decodeToken(addon.g(url, 'id', true, 't', 0, 0, 'c'));
    assert.equal(/"urlsign" : "([^"]*)"/.exec(text)[1], addon.h(url));
  }
});

test('g: checked arguments fail their test, unchecked ones their conversion', () => {
  // Argument 6 is converted without a test: a String object is not a string.
  assert.throws(() => addon.g('u', 'id', true, 't', 0, 0, new String('c')), {
    name: 'TypeError',
    message: 'A string was expected',
  });
  assert.throws(() => addon.g('u', 'id', 1, 't', 0, 0, 'c'), {
    name: 'TypeError',
    message: 'A boolean was expected',
  });
  assert.throws(() => addon.g('u', 'id', true, new String('t'), 0, 0, 'c'), {
    name: 'TypeError',
    message: 'Wrong arguments',
  });
});
