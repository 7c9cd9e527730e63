#!/usr/bin/env node
// Checks prebuilt binaries against a rebuild from this checkout:
//
//   npm run verify-build -- PREBUILDS_FOLDER
//
// Reads PREBUILDS_FOLDER/BUILD-INFO.json (scripts/prebuild.js writes it),
// rebuilds each target it lists from the current checkout with the settings
// file of ADDON_SETTINGS_FILE (as `npm run prebuild` does), and prints one
// line per binary: "same" when the folder's binary, the manifest's SHA-256
// and the rebuild agree byte for byte, "differs" with the three hashes when
// not. A binary in the folder that the manifest does not list differs too.
// Before them, a line says so when the manifest names another commit or
// other settings than the checkout's. The targets rebuild at once, each in a
// build folder of its own, removed afterwards; a build's own output goes to
// build/verify-build.<target>.log.
//
// Exit status: 0 every binary is the same, 1 one differs, 2 the check could
// not be made (usage, no manifest, a failed rebuild).
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { BuildError, root, relative, settingsFile, describeSettings, setup } = require('./build');
const { MANIFEST, readManifest, fileSha256, checkoutState } = require('./build-info');
const { PREBUILDS, buildPrebuild, useCommitTime } = require('./prebuild');

const USAGE =
  'usage: npm run verify-build -- PREBUILDS_FOLDER ' +
  '(with ADDON_SETTINGS_FILE naming the settings file)';

class CheckError extends Error {}

// In the child process: the rebuild itself, its output going to the log.
function rebuild(into, keys) {
  useCommitTime();
  const settings = settingsFile();
  setup(
    keys.map((key) => PREBUILDS[key].target),
    { dev: false },
  );
  for (const key of keys) buildPrebuild(key, settings, into, 'verify');
}

// Rebuilds one target into `into` in a child process whose output goes to
// build/verify-build.<key>.log; resolves to null, or to what failed.
function rebuildInChild(into, key, env) {
  const logFile = path.join(root, 'build', `verify-build.${key}.log`);
  fs.mkdirSync(path.dirname(logFile), { recursive: true });
  const log = fs.openSync(logFile, 'w');
  return new Promise((resolve) => {
    const child = spawn(process.execPath, [__filename, '--rebuild-into', into, key], {
      cwd: root,
      env,
      stdio: ['ignore', log, log],
    });
    const done = (status) => {
      fs.closeSync(log);
      if (status === 0) return resolve(null);
      const tail = fs.readFileSync(logFile, 'utf8').trim().split('\n').slice(-5).join('\n');
      resolve(`the rebuild of ${key} failed (${relative(logFile)}):\n${tail}`);
    };
    child.on('error', () => done(-1));
    child.on('close', done);
  });
}

function short(hash) {
  return hash ? hash.slice(0, 16) : 'none';
}

async function verify(folderArg) {
  const folder = path.resolve(process.env.INIT_CWD || process.cwd(), folderArg);
  if (!fs.existsSync(path.join(folder, MANIFEST))) {
    throw new CheckError(
      `${folderArg} holds no ${MANIFEST}: name a prebuilds folder that \`npm run prebuild\` wrote`,
    );
  }
  let info;
  try {
    info = readManifest(folder);
  } catch (error) {
    throw new CheckError(`${path.join(folderArg, MANIFEST)} cannot be read: ${error.message}`);
  }
  const keys = Object.keys(info.targets || {});
  const unknown = keys.filter((key) => !PREBUILDS[key]);
  if (unknown.length)
    throw new CheckError(
      `${MANIFEST} lists ${unknown.join(', ')}, which this checkout does not build`,
    );
  let settings;
  try {
    settings = settingsFile();
  } catch (error) {
    if (error instanceof BuildError) throw new CheckError(error.message);
    throw error;
  }
  const lines = [];
  if (info.settingsFingerprint !== settings.fingerprint) {
    lines.push(
      `the manifest's settings fingerprint ${info.settingsFingerprint} ` +
        `is not that of the ${describeSettings(settings)}`,
    );
  }
  const here = checkoutState(root);
  if (info.commit !== here.commit || here.modified) {
    lines.push(
      `the manifest names commit ${info.commit || 'none'}; ` +
        `this checkout is at ${here.commit || 'no commit'}` +
        `${here.modified ? ' with changes to tracked files' : ''}`,
    );
  }
  for (const line of lines) console.log(line);

  const into = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-verify-'));
  try {
    // The targets rebuild at once, each in a process of its own.
    // At the time the manifest names, where the prebuild had one.
    const env = {
      ...process.env,
      ...(info.sourceDateEpoch ? { SOURCE_DATE_EPOCH: info.sourceDateEpoch } : {}),
    };
    const failed = (await Promise.all(keys.map((key) => rebuildInChild(into, key, env)))).filter(
      Boolean,
    );
    if (failed.length) throw new CheckError(failed.join('\n'));
    let differ = false;
    for (const key of keys) {
      const name = `${key}/addon.node`;
      const held = path.join(folder, key, 'addon.node');
      const inFolder = fs.existsSync(held) ? fileSha256(held) : null;
      const rebuilt = fileSha256(path.join(into, key, 'addon.node'));
      const listed = info.targets[key].sha256;
      if (inFolder === rebuilt && listed === rebuilt) {
        console.log(`${name}: same (sha256 ${rebuilt})`);
      } else {
        differ = true;
        console.log(
          `${name}: differs (folder ${short(inFolder)}, manifest ${short(listed)}, ` +
            `rebuild ${short(rebuilt)})`,
        );
      }
    }
    for (const key of Object.keys(PREBUILDS).filter((k) => !keys.includes(k))) {
      if (fs.existsSync(path.join(folder, key, 'addon.node'))) {
        differ = true;
        console.log(`${key}/addon.node: differs (not in the manifest)`);
      }
    }
    return differ ? 1 : 0;
  } finally {
    fs.rmSync(into, { recursive: true, force: true });
  }
}

async function main(args) {
  if (args[0] === '--rebuild-into') {
    rebuild(args[1], args.slice(2));
    return 0;
  }
  if (args.length !== 1 || args[0].startsWith('-')) {
    console.error(USAGE);
    return 2;
  }
  try {
    return await verify(args[0]);
  } catch (error) {
    if (!(error instanceof CheckError)) throw error;
    console.error(`addon: ${error.message}`);
    return 2;
  }
}

if (require.main === module) {
  main(process.argv.slice(2)).then(
    (status) => {
      process.exitCode = status;
    },
    (error) => {
      if (!(error instanceof BuildError)) throw error;
      if (error.message) console.error(`addon: ${error.message}`);
      process.exitCode = 2;
    },
  );
}

module.exports = { verify };
