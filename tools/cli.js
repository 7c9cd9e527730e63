#!/usr/bin/env node
// addon-tools: the server's half of the protocol on the command line.
// Exit codes (EXIT_CODES below): 0 done (or every check passed), 1 a check
// failed, 2 bad usage or bad input. Failures are one line on standard error,
// "addon-tools <command>: <what is wrong>", never a stack trace.
//
// Each command is a row of COMMANDS: its help, its options and what it runs.
// An option is `{}` (a text), `{ type: 'boolean' }`, or names a kind of value
// of VALUE_KINDS, which checks and converts it before the command runs.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { parseArgs } = require('node:util');
const tools = require('./index');
const { writeNewSettings } = require('./settings-file');

class UsageError extends Error {}

// A check that was asked for and failed: exit 1.
class CheckFailed extends Error {}

const EXIT_CODES = `Exit codes:
  0  done, or every check asked for passed
  1  a check failed: a signature that does not match, a token that fails --url
     or --max-skew or was made with other settings
  2  bad usage or bad input: an unknown command, option or key, an option given
     twice, a bad value, a file that cannot be read or written, a malformed
     signature or token, a settings file that breaks the rules`;

// What an option's value must be, and what the command gets.
const VALUE_KINDS = {
  seconds(text, option) {
    if (/^-\d+(\.\d+)?$/.test(text))
      throw new UsageError(`${option} must not be negative (got ${text})`);
    if (!/^\d+(\.\d+)?$/.test(text))
      throw new UsageError(`${option} must be a number of seconds (got ${JSON.stringify(text)})`);
    return Number(text);
  },
};

const SETTINGS_HELP = `  --settings FILE      the settings file the module was built with
                       (default: the file named by ADDON_SETTINGS_FILE)`;

const VERSION = require('../package.json').version;

const COMMANDS = {
  'make-payload': {
    summary: 'make a payload that d decodes to the given text',
    usage: `addon-tools make-payload [--settings FILE] [--in FILE | --text TEXT] [--out FILE]

Reads the text's bytes from --in FILE, --text TEXT or standard input (exactly
as they are, no line end removed) and writes the payload to --out FILE or to
standard output. A payload is binary: standard output that is a terminal
is refused unless --out - asks for it.

${SETTINGS_HELP}
  --in FILE            the text to carry ("-": standard input, the default)
  --text TEXT          the text to carry, given as UTF-8 on the command line
  --out FILE           where to write the payload ("-": standard output, the default)`,
    options: { settings: {}, in: {}, text: {}, out: {} },
    async run(o) {
      if (o.in !== undefined && o.text !== undefined)
        throw new UsageError('give --in or --text, not both');
      const input = o.text !== undefined ? o.text : readInput(o.in ?? '-', 'the text');
      refuseTerminal(o.out);
      writeOutput(o.out, tools.makePayload(input, settingsFile(o)));
      return 0;
    },
  },
  'make-package': {
    summary: 'make a ZipCrypto or WinZip AES package that u or e extracts',
    usage: `addon-tools make-package [--settings FILE] CREDENTIALS [--store] [--time-zone ZONE]
                          [--encryption KIND] [--aes-version 1|2]
                          [--out FILE] (FOLDER | --entries FILE)

Packs FOLDER's files and folders (the folder itself is not an entry), or the
entries that a JSON list describes, into one package. File entries are
encrypted under the password (--encryption); DOS times are the files' times as
a clock in ZONE shows them (default: this machine's zone).

CREDENTIALS, exactly one of:
  --password TEXT      the password that u is given
  --password-file FILE the password, from a file (a final line end is dropped)
  --key TEXT           the string that e's key provider returns: the password is
                       PackagePasswordPart1 + PackagePasswordPart2 + TEXT (needs --settings)
  --key-file FILE      the key, from a file (a final line end is dropped)
  --plain              no encryption

${SETTINGS_HELP}
  --store              store file entries uncompressed (default: deflate)
  --encryption KIND    zipcrypto (the default), aes-128, aes-192 or aes-256 (WinZip AES)
  --aes-version 1|2    WinZip AES version: 2 (the default, no CRC-32 kept) or 1
  --time-zone ZONE     an IANA time zone for the DOS times, e.g. Europe/Berlin
  --entries FILE       a JSON list of entries ("-": standard input):
                       [{ "name": "a/b.txt", "text": "...", "mtime": "2024-05-01T10:00:00Z" },
                        { "name": "c.bin", "base64": "..." }, { "name": "d.bin", "file": "path" },
                        { "name": "folder/" }]; "method": "store" or "deflate" per entry;
                       "file" paths are relative to the list's folder
  --out FILE           where to write the package ("-": standard output, the default;
                       a terminal only with --out -)`,
    options: {
      settings: {},
      password: {},
      'password-file': {},
      key: {},
      'key-file': {},
      plain: { type: 'boolean' },
      store: { type: 'boolean' },
      'time-zone': {},
      encryption: {},
      'aes-version': {},
      entries: {},
      out: {},
    },
    positionals: true,
    async run(o, positionals) {
      const given = ['password', 'password-file', 'key', 'key-file', 'plain'].filter(
        (name) => o[name] !== undefined,
      );
      if (given.length !== 1) {
        throw new UsageError(
          'give exactly one of --password, --password-file, --key, --key-file, --plain',
        );
      }
      let credentials = null;
      if (o.password !== undefined) credentials = { password: o.password };
      if (o['password-file'] !== undefined)
        credentials = { password: readLine(o['password-file'], 'the password') };
      if (o.key !== undefined) credentials = { key: o.key };
      if (o['key-file'] !== undefined) credentials = { key: readLine(o['key-file'], 'the key') };
      const settings =
        credentials?.key !== undefined ? settingsFile(o) : settingsFile(o, { optional: true });
      if ((o.entries === undefined) === (positionals.length === 0) || positionals.length > 1) {
        throw new UsageError('give one FOLDER or --entries FILE');
      }
      const source = o.entries !== undefined ? entriesFromList(o.entries) : positionals[0];
      const options = { method: o.store ? 'store' : 'deflate', timeZone: o['time-zone'] };
      if (o.encryption !== undefined) options.encryption = o.encryption;
      if (o['aes-version'] !== undefined) {
        if (!/^[12]$/.test(o['aes-version']))
          throw new UsageError(`--aes-version must be 1 or 2 (got ${o['aes-version']})`);
        options.aesVersion = Number(o['aes-version']);
      }
      const toStdout = o.out === undefined || o.out === '-';
      refuseTerminal(o.out);
      if (!toStdout && !isFolder(path.dirname(path.resolve(o.out)))) {
        throw new UsageError(`cannot write ${o.out} (its folder does not exist)`);
      }
      const outFile = toStdout
        ? path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'addon-tools-')), 'package.zip')
        : o.out;
      try {
        const made = await tools.makePackage(source, outFile, credentials, settings, options);
        if (toStdout) writeOutput('-', fs.readFileSync(outFile));
        else console.log(`${made.file}: ${made.entries} entries, ${made.bytes} bytes`);
      } finally {
        if (toStdout) fs.rmSync(path.dirname(outFile), { recursive: true, force: true });
      }
      return 0;
    },
  },
  'verify-signature': {
    summary: "check a URL signature of h (exit 1 when it doesn't match)",
    usage: `addon-tools verify-signature [--settings FILE] (--url URL | --url-file FILE)
                              (--signature SIG | --signature-file FILE)

Answers "signature matches" (exit 0) or "signature does not match" (exit 1).
A signature that is not 28 Base64 characters ending in "=" is bad input (exit 2).
One of the two files may be "-", standard input; a final line end is dropped.

${SETTINGS_HELP}
  --url URL            the URL as it was signed (its UTF-8 bytes)
  --url-file FILE      the URL, from a file
  --signature SIG      the signature that came with it
  --signature-file FILE the signature, from a file`,
    options: { settings: {}, url: {}, 'url-file': {}, signature: {}, 'signature-file': {} },
    async run(o) {
      const url = oneOf(o, 'url', 'url-file', 'the URL', readBytesLine);
      const signature = oneOf(o, 'signature', 'signature-file', 'the signature', readLine);
      const matches = tools.verifyUrlSignature(url, signature, settingsFile(o));
      console.log(matches ? 'signature matches' : 'signature does not match');
      return matches ? 0 : 1;
    },
  },
  'decode-token': {
    summary: 'decode a request token of g and check it (exit 1 when a check fails)',
    usage: `addon-tools decode-token [--settings FILE] [--token TOKEN | --in FILE]
                          [--url URL | --url-file FILE] [--now SECONDS] ` +
      `[--max-skew SECONDS] [--out FILE]

Writes the decoded token as JSON: the record, the client's time, its skew from
now, and the results of the checks asked for ("ok": every one passed). Without
--url or --max-skew nothing is verified: the JSON has no "ok" and a line on
standard error says so. Exit 1 when urlsign is not the signature of --url, the
time is further than --max-skew from now (or the client's clock failed), or the
token was made with other settings (another scheme label or timestamp marker);
exit 2 when the token is malformed, with the part named.

${SETTINGS_HELP}
  --token TOKEN        the token ("KWX " and Base64)
  --in FILE            the token, from a file ("-": standard input, the default);
                       a final line end is dropped
  --url URL            the URL of the request the token came with
  --url-file FILE      the URL, from a file
  --now SECONDS        the time to measure the skew from, in seconds since 1970 (default: now)
  --max-skew SECONDS   the largest skew accepted
  --out FILE           where to write the JSON ("-": standard output, the default)`,
    options: {
      settings: {},
      token: {},
      in: {},
      url: {},
      'url-file': {},
      now: { value: 'seconds' },
      'max-skew': { value: 'seconds' },
      out: {},
    },
    async run(o) {
      if (o.token !== undefined && o.in !== undefined)
        throw new UsageError('give --token or --in, not both');
      const token = o.token !== undefined ? o.token : readLine(o.in ?? '-', 'the token');
      const url =
        o.url !== undefined || o['url-file'] !== undefined
          ? oneOf(o, 'url', 'url-file', 'the URL', readBytesLine)
          : undefined;
      let decoded;
      try {
        decoded = tools.decodeToken(token, settingsFile(o), {
          url,
          now: o.now,
          maxSkewSeconds: o['max-skew'],
        });
      } catch (error) {
        if (error?.otherSettings)
          throw new CheckFailed(
            `verification failed: not a token of these settings: ${error.message}`,
          );
        throw error;
      }
      const checked = url !== undefined || o['max-skew'] !== undefined;
      // Without a check, `ok` would claim what nobody verified.
      const shown = checked ? decoded : { ...decoded, ok: undefined };
      writeOutput(o.out, `${JSON.stringify(shown, null, 2)}\n`);
      if (!checked) {
        process.stderr.write(
          'addon-tools decode-token: decoded only, nothing was verified (give --url and ' +
            '--max-skew to check the token)\n',
        );
        return 0;
      }
      if (decoded.urlSignatureMatches === false)
        process.stderr.write(
          'addon-tools decode-token: verification failed: urlsign is not the signature of the ' +
            'URL\n',
        );
      if (decoded.withinSkew === false) {
        const why = decoded.clockFailed
          ? "the client's clock failed"
          : `the skew is ${decoded.skewSeconds} s`;
        process.stderr.write(
          `addon-tools decode-token: verification failed: ${why}, more than --max-skew ` +
            `${o['max-skew']} s\n`,
        );
      }
      return decoded.ok ? 0 : 1;
    },
  },
  'settings-new': {
    summary: 'write fresh settings for a production build into a new file',
    usage: `addon-tools settings-new FILE

Writes settings drawn from the system's secure random source into FILE, which
must not exist yet (exit 2 if it does), readable by its owner alone, and prints
their fingerprint. The signing key and both password parts are printable ASCII
without space, quote or backslash; CredentialPrefix is "KWX". Build with it
through ADDON_SETTINGS_FILE=FILE, and keep it as the application's credentials.`,
    options: {},
    positionals: true,
    async run(o, positionals) {
      if (positionals.length !== 1) throw new UsageError('give the one FILE to write');
      const [file] = positionals;
      let line;
      try {
        line = writeNewSettings(file);
      } catch (error) {
        if (error.code === 'EEXIST')
          throw new UsageError(`${file} exists already: settings-new never replaces a file`);
        throw new UsageError(`cannot write ${file} (${error.code || 'write error'})`);
      }
      console.log(line);
      return 0;
    },
  },
  'signing-key-new': {
    summary: 'write a new Ed25519 package signing key into a new file',
    usage: `addon-tools signing-key-new FILE

Writes a new Ed25519 private key, PKCS#8 PEM, into FILE, which must not exist
yet (exit 2 if it does), readable by its owner alone, and prints the public
key's 64 hex digits for the settings' PackageVerifyKeys.`,
    options: {},
    positionals: true,
    async run(o, positionals) {
      if (positionals.length !== 1) throw new UsageError('give the one FILE to write');
      const [file] = positionals;
      const { privateKeyPem, publicKeyHex } = tools.newSigningKey();
      try {
        fs.writeFileSync(file, privateKeyPem, { flag: 'wx', mode: 0o600 });
      } catch (error) {
        if (error.code === 'EEXIST')
          throw new UsageError(`${file} exists already: signing-key-new never replaces a file`);
        throw new UsageError(`cannot write ${file} (${error.code || 'write error'})`);
      }
      console.log(publicKeyHex);
      return 0;
    },
  },
  'sign-package': {
    summary: "sign a package with an Ed25519 key (its end record's comment)",
    usage: `addon-tools sign-package --key FILE PKG [--out FILE]

Replaces the comment of PKG's end-of-central-directory record with the
signature of the key in FILE (signing-key-new writes one), and writes the
signed package to --out FILE, or over PKG when --out is not given.

  --key FILE           the Ed25519 private key (PEM)
  --out FILE           where to write the signed package (default: PKG itself)`,
    options: { key: {}, out: {} },
    positionals: true,
    async run(o, positionals) {
      if (positionals.length !== 1) throw new UsageError('give the one PKG to sign');
      if (o.key === undefined) throw new UsageError('give --key FILE');
      const [pkg] = positionals;
      const key = readInput(o.key, 'the key');
      const signed = tools.signPackage(readInput(pkg, 'the package'), key);
      const out = o.out ?? pkg;
      const temporary = `${out}.${process.pid}.tmp`;
      try {
        fs.writeFileSync(temporary, signed, { flag: 'wx' });
        fs.renameSync(temporary, out);
      } catch (error) {
        fs.rmSync(temporary, { force: true });
        throw new UsageError(`cannot write ${out} (${error.code || error.message})`);
      }
      console.log(`${out}: signed, ${signed.length} bytes`);
      return 0;
    },
  },
  'verify-package': {
    summary: "check a package's signature with the settings' keys (exit 1 when it does not verify)",
    usage: `addon-tools verify-package --settings FILE PKG

Answers "package signature verifies" (exit 0), or "package signature does not
verify" or "package is not signed" (exit 1), with the PackageVerifyKeys of the
settings file, as a module built with it checks the package.

${SETTINGS_HELP}`,
    options: { settings: {} },
    positionals: true,
    async run(o, positionals) {
      if (positionals.length !== 1) throw new UsageError('give the one PKG to check');
      const settings = settingsFile(o);
      if (!settings.PackageVerifyKeys)
        throw new UsageError('the settings file has no PackageVerifyKeys');
      const result = tools.verifyPackage(
        readInput(positionals[0], 'the package'),
        settings.PackageVerifyKeys,
      );
      if (result.verified) console.log(`package signature verifies (key ${result.key + 1})`);
      else
        console.log(result.signed ? 'package signature does not verify' : 'package is not signed');
      return result.verified ? 0 : 1;
    },
  },
  'settings-fingerprint': {
    summary: 'print the settings fingerprint of a settings file or a built binary',
    usage: `addon-tools settings-fingerprint FILE

Prints "addon-settings-fingerprint:" and 32 hex digits for FILE, a settings
file or a built addon.node, followed by " development" for the development
settings. Exit 1 for a binary that carries no fingerprint, 2 for a settings
file that breaks a rule.`,
    options: {},
    positionals: true,
    async run(o, positionals) {
      if (positionals.length !== 1) throw new UsageError('give the one FILE to read');
      const line = tools.settingsFingerprint(positionals[0]);
      if (line === null) {
        console.log(`${positionals[0]}: no settings fingerprint`);
        return 1;
      }
      console.log(line);
      return 0;
    },
  },
};

function overview() {
  const width = Math.max(...Object.keys(COMMANDS).map((name) => name.length));
  return `usage: addon-tools <command> [options]    (addon-tools <command> --help for its options)
       addon-tools --version                   (or -V: prints the version)

${Object.entries(COMMANDS)
  .map(([name, command]) => `  ${name.padEnd(width)}  ${command.summary}`)
  .join('\n')}

${EXIT_CODES}`;
}

function settingsFile(o, { optional = false } = {}) {
  const file = o.settings ?? process.env.ADDON_SETTINGS_FILE;
  if (file === undefined || file === '') {
    if (optional) return undefined;
    throw new UsageError('no settings file: give --settings FILE or set ADDON_SETTINGS_FILE');
  }
  return tools.loadSettings(file);
}

// Binary output goes to a terminal only when `--out -` asks for it.
function refuseTerminal(out) {
  if (out === undefined && process.stdout.isTTY) {
    throw new UsageError(
      'standard output is a terminal: give --out FILE (or --out - to write the bytes there anyway)',
    );
  }
}

function readInput(file, what) {
  try {
    return fs.readFileSync(file === '-' ? 0 : file);
  } catch (error) {
    throw new UsageError(
      `${what} cannot be read from ${file === '-' ? 'standard input' : file} ` +
        `(${error.code || error.message})`,
    );
  }
}

function withoutLineEnd(bytes) {
  let end = bytes.length;
  if (end > 0 && bytes[end - 1] === 0x0a) end--;
  if (end > 0 && bytes[end - 1] === 0x0d) end--;
  return bytes.subarray(0, end);
}

function readBytesLine(file, what) {
  return withoutLineEnd(readInput(file, what));
}

function readLine(file, what) {
  return readBytesLine(file, what).toString('utf8');
}

function oneOf(o, inline, fromFile, what, read) {
  if ((o[inline] === undefined) === (o[fromFile] === undefined)) {
    throw new UsageError(`give --${inline} or --${fromFile} for ${what}`);
  }
  return o[inline] !== undefined ? o[inline] : read(o[fromFile], what);
}

function isFolder(folder) {
  try {
    return fs.statSync(folder).isDirectory();
  } catch {
    return false;
  }
}

function writeOutput(file, content) {
  if (file === undefined || file === '-') {
    process.stdout.write(content);
    return;
  }
  try {
    fs.writeFileSync(file, content);
  } catch (error) {
    throw new UsageError(`cannot write ${file} (${error.code || error.message})`);
  }
}

// The keys an entry of --entries may have, and what each must hold.
const isText = (value) => typeof value === 'string';
const ENTRY_KEYS = {
  name: { test: isText, what: 'a string' },
  text: { test: isText, what: 'a string' },
  base64: { test: isText, what: 'a string' },
  file: { test: isText, what: 'a string' },
  directory: { test: (v) => typeof v === 'boolean', what: 'true or false' },
  mtime: {
    test: (v) =>
      (typeof v === 'string' && !Number.isNaN(Date.parse(v))) || (Number.isFinite(v) && v >= 0),
    what: 'an ISO date text or milliseconds since 1970',
  },
  method: { test: (v) => v === 'store' || v === 'deflate', what: '"store" or "deflate"' },
};

// The entries of --entries: text, Base64 data or a file (relative to the
// list's folder), a time as an ISO text or milliseconds.
function entriesFromList(file) {
  const text = readInput(file, 'the list of entries').toString('utf8');
  let list;
  try {
    list = JSON.parse(text);
  } catch (error) {
    throw new UsageError(`the list of entries is not JSON (${error.message})`);
  }
  if (!Array.isArray(list)) throw new UsageError('the list of entries must be a JSON array');
  const base = file === '-' ? process.cwd() : path.dirname(path.resolve(file));
  return list.map((item, index) => {
    if (item === null || typeof item !== 'object' || Array.isArray(item)) {
      throw new UsageError(`entry ${index} of the list must be an object`);
    }
    for (const key of Object.keys(item)) {
      if (!Object.hasOwn(ENTRY_KEYS, key)) {
        throw new UsageError(
          `entry ${index} of the list: unknown key "${key}" (allowed: ` +
            `${Object.keys(ENTRY_KEYS).join(', ')})`,
        );
      }
      if (!ENTRY_KEYS[key].test(item[key])) {
        throw new UsageError(
          `entry ${index} of the list: "${key}" must be ${ENTRY_KEYS[key].what} (got ` +
            `${JSON.stringify(item[key])})`,
        );
      }
    }
    const { name, text: content, base64, file: from, directory, mtime, method } = item;
    const sources = [content, base64, from].filter((v) => v !== undefined).length;
    if (sources > 1)
      throw new UsageError(`entry ${index} of the list: give one of "text", "base64", "file"`);
    if (
      base64 !== undefined &&
      (typeof base64 !== 'string' || !/^[A-Za-z0-9+/]*={0,2}$/.test(base64))
    ) {
      throw new UsageError(`entry ${index} of the list: "base64" is not Base64`);
    }
    return {
      name,
      directory,
      method,
      data: base64 !== undefined ? Buffer.from(base64, 'base64') : content,
      file: from === undefined ? undefined : path.resolve(base, String(from)),
      mtime: typeof mtime === 'string' ? new Date(mtime) : mtime,
    };
  });
}

// parseArgs takes "-5" after an option for an option of its own; a number
// option's value is joined to it, so that the value's check says what is wrong.
function joinNegativeNumbers(args, command) {
  const joined = [];
  for (let i = 0; i < args.length; i++) {
    const option = /^--([\w-]+)$/.exec(args[i])?.[1];
    if (option && command.options[option]?.value && /^-\d/.test(args[i + 1] ?? '')) {
      joined.push(`${args[i]}=${args[++i]}`);
    } else {
      joined.push(args[i]);
    }
  }
  return joined;
}

function describeParseError(error, name, command) {
  const allowed = ['--help', ...Object.keys(command.options).map((option) => `--${option}`)].join(
    ', ',
  );
  const unknown = /^Unknown option '([^']+)'/.exec(error.message);
  if (unknown) return `unknown option ${unknown[1]} (options of ${name}: ${allowed})`;
  const missing = /^Option '(?:-\w, )?(--[\w-]+)[^']*' argument missing/.exec(error.message);
  if (missing) return `${missing[1]} needs a value`;
  if (error.code === 'ERR_PARSE_ARGS_UNEXPECTED_POSITIONAL')
    return `${error.message.split('.')[0]}; ${name} takes options only`;
  return error.message.split('\n')[0];
}

async function main(argv) {
  const [name, ...rest] = argv;
  if (name === undefined) {
    throw new UsageError(
      `no command given (commands: ${Object.keys(COMMANDS).join(', ')}; addon-tools --help for ` +
        `more)`,
    );
  }
  if (name === '--version' || name === '-V') {
    process.stdout.write(`${VERSION}\n`);
    return 0;
  }
  if (name === '--help' || name === '-h' || name === 'help') {
    const about = COMMANDS[rest[0]];
    process.stdout.write(`${about ? `${about.usage}\n\n${EXIT_CODES}` : overview()}\n`);
    return 0;
  }
  const command = COMMANDS[name];
  if (!command)
    throw new UsageError(
      `unknown command "${name}" (commands: ${Object.keys(COMMANDS).join(', ')})`,
    );
  const options = { help: { type: 'boolean', short: 'h' } };
  for (const [option, spec] of Object.entries(command.options)) {
    options[option] = { type: spec.type ?? 'string', ...(spec.short ? { short: spec.short } : {}) };
  }
  let parsed;
  try {
    parsed = parseArgs({
      args: joinNegativeNumbers(rest, command),
      options,
      allowPositionals: Boolean(command.positionals),
      strict: true,
      tokens: true,
    });
  } catch (error) {
    throw new UsageError(
      `${describeParseError(error, name, command)} (see addon-tools ${name} --help)`,
    );
  }
  if (parsed.values.help) {
    process.stdout.write(`${command.usage}\n\n${EXIT_CODES}\n`);
    return 0;
  }
  const seen = new Set();
  for (const token of parsed.tokens) {
    if (token.kind !== 'option') continue;
    if (seen.has(token.name))
      throw new UsageError(`--${token.name} is given twice (see addon-tools ${name} --help)`);
    seen.add(token.name);
  }
  for (const [option, spec] of Object.entries(command.options)) {
    if (spec.value && parsed.values[option] !== undefined) {
      parsed.values[option] = VALUE_KINDS[spec.value](parsed.values[option], `--${option}`);
    }
  }
  return command.run(parsed.values, parsed.positionals);
}

const LIBRARY_PREFIX = new RegExp(
  `^(${Object.keys(tools)
    .filter((key) => typeof tools[key] === 'function')
    .join('|')}): `,
);

const commandName = process.argv[2];
main(process.argv.slice(2)).then(
  (code) => {
    process.exitCode = code;
  },
  (error) => {
    const where = COMMANDS[commandName] ? `addon-tools ${commandName}` : 'addon-tools';
    // The library's errors begin with the function's name ("makePackage: ");
    // here the command names what failed.
    const message = String(error?.message ?? error)
      .split('\n')[0]
      .replace(LIBRARY_PREFIX, '');
    process.stderr.write(`${where}: ${message}\n`);
    process.exitCode = error instanceof CheckFailed ? 1 : 2;
  },
);
