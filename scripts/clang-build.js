// CMake arguments of the clang builds with sanitizers (build/sanitize for the
// tests, build/fuzz for the fuzz targets). They always use the development
// settings: these builds are for finding faults, never for shipping. Warnings
// are errors here as in the gcc builds, so these are also the clang check.
'use strict';

const path = require('node:path');

const root = path.resolve(__dirname, '..');

// `sanitizers` goes to -fsanitize=; every report of UBSan is fatal.
function configureArgs(buildDir, { sanitizers, options = {} }) {
  const flags = [
    `-fsanitize=${sanitizers}`,
    '-fno-sanitize-recover=all',
    '-fno-omit-frame-pointer',
  ].join(' ');
  const definitions = {
    CMAKE_BUILD_TYPE: 'RelWithDebInfo',
    CMAKE_C_COMPILER: 'clang',
    CMAKE_CXX_COMPILER: 'clang++',
    CMAKE_C_FLAGS: flags,
    CMAKE_CXX_FLAGS: flags,
    CMAKE_EXE_LINKER_FLAGS: flags,
    CMAKE_MODULE_LINKER_FLAGS: flags,
    ADDON_SETTINGS_FILE: path.join(root, 'settings', 'default.json'),
    ADDON_WERROR: 'ON',
    ...options,
  };
  return [
    '-S', root, '-B', buildDir, '--log-level=WARNING',
    ...Object.entries(definitions).map(([name, value]) => `-D${name}=${value}`),
  ];
}

module.exports = { configureArgs };
