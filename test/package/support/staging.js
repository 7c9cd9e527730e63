// What the consumer tests share: a copy of the checkout as a clone holds it,
// the npm commands an application's developer runs, in an environment with
// nothing of the `npm test` that started them, and settings for a build that
// are not the development ones.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..', '..');

// The jobs of one build that the suite starts: two run at a time (the
// reproducibility's pair of clones), beside the other suites' tests.
const BUILD_JOBS = String(Math.max(4, Math.floor(os.availableParallelism() / 2)));

// The environment of a developer's own shell: the variables and PATH entries
// that `npm run` adds, and this project's build knobs, are dropped; the npm
// cache and registry settings stay, so installs use the machine's cache.
function cleanEnv(extra = {}) {
  const env = {};
  for (const [name, value] of Object.entries(process.env)) {
    if (/^npm_/i.test(name) && !/^npm_config_(cache|registry)$/i.test(name)) continue;
    if (/^(INIT_CWD|NODE_TEST_CONTEXT|NODE_OPTIONS|ADDON_.*)$/.test(name)) continue;
    env[name] = value;
  }
  env.PATH = (process.env.PATH || '')
    .split(path.delimiter)
    .filter(
      (entry) => !entry.split(path.sep).includes('node_modules') && !entry.includes('node-gyp-bin'),
    )
    .join(path.delimiter);
  return { ...env, ...extra };
}

// Runs a command to its end (or its time limit) and fails with its output.
function run(command, args, { cwd, env = cleanEnv(), timeout = 10 * 60 * 1000 } = {}) {
  const result = spawnSync(command, args, {
    cwd,
    env,
    timeout,
    encoding: 'utf8',
    maxBuffer: 64 << 20,
  });
  const output = `${result.stdout}\n${result.stderr}`;
  assert.ok(!result.error, `${command} ${args.join(' ')} in ${cwd}: ${result.error}\n${output}`);
  assert.equal(result.status, 0, `${command} ${args.join(' ')} in ${cwd} failed:\n${output}`);
  return result.stdout;
}

// A copy of the checkout's tracked and new (not ignored) files: what a fresh
// clone holds, with the checkout's own node_modules linked in and the
// dependencies' sources that its setup unpacks into build/deps/src, as a
// clone that has built once holds them (packing reads them).
function copyCheckout(target) {
  const listed = run('git', ['ls-files', '-z', '--cached', '--others', '--exclude-standard'], {
    cwd: root,
  });
  for (const file of listed.split('\0').filter(Boolean)) {
    const from = path.join(root, file);
    if (!fs.existsSync(from)) continue; // deleted in the working tree
    fs.mkdirSync(path.dirname(path.join(target, file)), { recursive: true });
    fs.copyFileSync(from, path.join(target, file));
  }
  fs.symlinkSync(path.join(root, 'node_modules'), path.join(target, 'node_modules'), 'dir');
  const sources = path.join(root, 'build', 'deps', 'src');
  assert.ok(fs.existsSync(sources), 'no build/deps/src in the checkout: build it once first');
  fs.cpSync(sources, path.join(target, 'build', 'deps', 'src'), { recursive: true });
}

// The files `npm pack` would put in the tarball of the package in `dir`.
function packList(dir) {
  const [info] = JSON.parse(run('npm', ['pack', '--dry-run', '--json'], { cwd: dir }));
  return info.files.map((file) => file.path).sort();
}

// Packs the package in `dir` into `destination`; returns the tarball's path.
function pack(dir, destination) {
  const [info] = JSON.parse(
    run('npm', ['pack', '--json', '--pack-destination', destination], { cwd: dir }),
  );
  return path.join(destination, info.filename);
}

// Settings that follow every rule and share no value with the development
// file; `avoid` is text in which none of the values may already occur, so
// finding one later means the build or the package put it there.
function productionLikeSettings(avoid) {
  const pick = (alphabet, length) => {
    for (;;) {
      const bytes = crypto.randomBytes(length);
      const text = Array.from(bytes, (byte) => alphabet[byte % alphabet.length]).join('');
      if (!avoid.includes(text)) return text;
    }
  };
  const upper = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ';
  const printable = `${upper}abcdefghijklmnopqrstuvwxyz0123456789#%&*+-=?@^~`;
  let offset;
  do offset = String(1e9 + crypto.randomInt(3e9)); while (avoid.includes(offset));
  return {
    CredentialPrefix: pick(upper, 3),
    UrlSigningKey: pick(printable, 14),
    TimestampOffset: Number(offset),
    TimestampMarker: pick(upper, 3),
    PayloadScrambleTable: crypto.randomBytes(255).toString('hex'),
    PackagePasswordPart1: pick(printable, 4),
    PackagePasswordPart2: pick(printable, 15),
  };
}

// Every form in which a settings value could leak into text: the values
// themselves, the signing key's two halves (as the generated header holds
// them) and the scramble table's bytes as C literals.
function leakForms(settings) {
  const forms = Object.entries(settings).map(([key, value]) => [key, String(value)]);
  const key = settings.UrlSigningKey;
  forms.push(
    ['UrlSigningKey, first half', key.slice(0, 7)],
    ['UrlSigningKey, second half', key.slice(7)],
  );
  const table = settings.PayloadScrambleTable;
  forms.push(['PayloadScrambleTable, upper case', table.toUpperCase()]);
  const literals = table.slice(0, 24).match(/../g).map((pair) => `0x${pair}`);
  forms.push(['PayloadScrambleTable, C literals', literals.join(', ')]);
  return forms;
}

// The long secrets (the signing key, the second password part, both parts
// together, the table) as bytes in every form a file could hold them: the
// text, its bytes in hex (either case) and in Base64 (the characters that the
// value alone decides), and the table's raw bytes.
function secretForms(settings) {
  const values = [
    ['UrlSigningKey', Buffer.from(settings.UrlSigningKey, 'latin1')],
    ['PackagePasswordPart2', Buffer.from(settings.PackagePasswordPart2, 'latin1')],
    [
      'both password parts',
      Buffer.from(settings.PackagePasswordPart1 + settings.PackagePasswordPart2, 'latin1'),
    ],
    ['PayloadScrambleTable', Buffer.from(settings.PayloadScrambleTable, 'hex')],
  ];
  const forms = [];
  for (const [what, bytes] of values) {
    const base64 = bytes.toString('base64');
    forms.push(
      [`${what} as bytes`, bytes],
      [`${what} in hex`, Buffer.from(bytes.toString('hex'))],
      [`${what} in upper-case hex`, Buffer.from(bytes.toString('hex').toUpperCase())],
      [`${what} in Base64`, Buffer.from(base64.slice(0, 4 * Math.floor(bytes.length / 3)))],
    );
  }
  return forms;
}

// Every regular file below `dir` (links not followed, `skip(relativePath)`
// left out) that holds one of the forms: [file, what] pairs.
function filesHolding(dir, forms, skip = () => false) {
  const found = [];
  const walk = (folder) => {
    for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
      const full = path.join(folder, entry.name);
      if (skip(path.relative(dir, full))) continue;
      if (entry.isDirectory()) walk(full);
      else if (entry.isFile()) {
        const bytes = fs.readFileSync(full);
        for (const [what, form] of forms)
          if (bytes.includes(form)) found.push([path.relative(dir, full), what]);
      }
    }
  };
  walk(dir);
  return found;
}

module.exports = {
  root,
  BUILD_JOBS,
  cleanEnv,
  run,
  copyCheckout,
  packList,
  pack,
  productionLikeSettings,
  leakForms,
  secretForms,
  filesHolding,
};
