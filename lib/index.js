// Loads the module's binary for the running platform and architecture and
// hands out its exports object as it is: the binary built in this folder, or
// else the prebuilt one that ships with the package
// (prebuilds/<platform>-<arch>/addon.node). Only the running platform's
// binaries are looked at, so the Windows node.exe in a checkout that also
// holds the Linux build never picks the Linux one.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

// Where a build in this folder puts the binary, and how to get one when there
// is none. Nothing is built on Windows (the Windows binary is cross-built on
// Linux), so there the way is a package that holds the prebuild.
const builds = {
  linux: {
    file: ['build', 'Release', 'addon.node'],
    howTo: (root) =>
      `build one with \`npm run build:linux\` in ${root}, ` +
      'or `npm rebuild addon` in the application, ' +
      'or install a package made with `npm run prebuild`',
  },
  'win32-ia32': {
    file: ['build', 'win32-ia32', 'addon.node'],
    howTo: () =>
      'nothing can be built on Windows: install a package of addon that holds ' +
      'prebuilds/win32-ia32/addon.node (made on Linux with `npm run prebuild`), ' +
      'or copy that file into the package',
  },
};

function locate(root, platform, arch) {
  const target = `${platform}-${arch}`;
  const build = builds[target] || (platform === 'win32' ? undefined : builds[platform]);
  const candidates = [
    ...(build ? [path.join(root, ...build.file)] : []),
    path.join(root, 'prebuilds', target, 'addon.node'),
  ];
  const found = candidates.find((file) => fs.existsSync(file));
  if (found) return found;

  let howTo;
  if (build) howTo = build.howTo(root);
  else if (platform === 'win32') {
    howTo =
      'the Windows binary is 32-bit: run the application in a 32-bit (ia32) Node.js or ' +
      'Electron, which loads prebuilds/win32-ia32/addon.node';
  } else {
    howTo =
      'the module builds for linux (`npm run build:linux`) and win32-ia32 ' +
      '(a prebuild made with `npm run prebuild`) only';
  }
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
