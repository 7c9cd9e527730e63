'use strict';

// What a server sees: the signature of a URL, and a request token taken
// apart the way the server reads it.
module.exports = {
  title: 'h(url) and g(...): URL signature and request token',
  show(addon) {
    const url = 'https://api.example.test/v1/items?id=7&lang=en';
    console.log(`h(${JSON.stringify(url)}) -> ${JSON.stringify(addon.h(url))}`);

    const token = addon.g(url, 'user-1', true, 'session-token', 3, -1, 'spring');
    console.log(`g(url, 'user-1', true, 'session-token', 3, -1, 'spring') ->\n  ${token}`);

    const [scheme, encoded] = token.split(' ');
    const text = Buffer.from(encoded, 'base64').toString('utf8');
    console.log(`decoded (scheme ${JSON.stringify(scheme)}):\n${text.trimEnd()}`);

    const { t } = JSON.parse(text);
    const stamped = Buffer.from(t.slice(3), 'base64').toString('latin1');
    console.log(
      `"t": marker ${JSON.stringify(t.slice(0, 3))}, Base64 of ${JSON.stringify(stamped)} ` +
        '(seconds since 1970 plus the built-in offset)',
    );
  },
};
