// Loads the module's binary for the running platform and architecture and
// hands out its exports object as it is: the binary built in this folder, or
// else the prebuilt one that ships with the package
// (prebuilds/<platform>-<arch>/addon.node). Only the running platform's
// binaries are looked at, so the Windows node.exe in a checkout that also
// holds the Linux build never picks the Linux one.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

// Where a build in this folder puts the binary, and the command that makes one.
const builds = {
  linux: { file: ['build', 'Release', 'addon.node'], command: '`npm run build:linux`' },
  'win32-ia32': {
    file: ['build', 'win32-ia32', 'addon.node'],
    command: '`npm run build:win32` (on Linux, with mingw-w64)',
  },
};

function locate(root, platform, arch) {
  const target = `${platform}-${arch}`;
  const build = builds[target] || builds[platform];
  const candidates = [
    ...(build ? [path.join(root, ...build.file)] : []),
    path.join(root, 'prebuilds', target, 'addon.node'),
  ];
  const found = candidates.find((file) => fs.existsSync(file));
  if (found) return found;

  const howTo = build
    ? `build one with ${build.command} in ${root}, or \`npm rebuild addon\` in the application, ` +
      `or install a package made with \`npm run prebuild\``
    : `the module builds for linux (\`npm run build:linux\`) and win32-ia32 (\`npm run build:win32\`) only`;
  const error = new Error(
    `addon: no binary for ${platform} ${arch}: none of ` +
      `${candidates.map((file) => path.relative(root, file)).join(', ')} exists; ${howTo}`,
  );
  error.code = 'ERR_ADDON_NO_BINARY';
  error.platform = platform;
  error.arch = arch;
  throw error;
}

// This file lies in lib/; the builds and prebuilds are in the package's root.
module.exports = require(locate(path.join(__dirname, '..'), process.platform, process.arch));
