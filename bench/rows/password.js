// pwd against building the same password in JavaScript.
'use strict';

const { addon, settings } = require('../../scripts/built-module');
const { compare } = require('../harness');

const prefix = settings.CredentialPrefix;
const sizes = [
  ['16 B', 16, 0.8],
  ['1 KiB', 1024, 0.6],
  ['1 MiB', 1024 * 1024, 0.5],
];

function text(length) {
  const chars = 'abcdefghijklmnopqrstuvwxyz0123456789-_/';
  let out = '';
  while (out.length < length) out += chars[out.length % chars.length];
  return out;
}

module.exports = {
  title: "pwd(s) vs prefix + Buffer.from(s).toString('base64')",
  run() {
    return sizes.map(([label, length, goal]) => {
      const s = text(length);
      if (addon.pwd(s) !== prefix + Buffer.from(s).toString('base64')) {
        throw new Error('pwd and its peer disagree');
      }
      return compare({
        name: `pwd ${label}`,
        peer: 'Buffer base64',
        ours: () => addon.pwd(s),
        theirs: () => prefix + Buffer.from(s).toString('base64'),
        goal,
      });
    });
  },
};
