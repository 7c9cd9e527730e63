#!/usr/bin/env node
// Builds the 32-bit Windows module, build/win32-ia32/addon.node, with
// mingw-w64: installs the cross toolchain and the cached dependencies
// (scripts/win32/setup.sh), configures CMake with the toolchain file, builds,
// and checks what the DLL exports and imports.
'use strict';

const { execFileSync } = require('node:child_process');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const buildDir = path.join(root, 'build', 'win32-ia32');

function run(command, args) {
  execFileSync(command, args, { cwd: root, stdio: 'inherit' });
}

try {
  run('bash', [path.join(root, 'scripts', 'win32', 'setup.sh')]);
  const settingsFile = path.resolve(
    process.env.ADDON_SETTINGS_FILE || path.join(root, 'settings', 'default.json'),
  );
  run('cmake', [
    '-S', root, '-B', buildDir,
    `-DCMAKE_TOOLCHAIN_FILE=${path.join(root, 'cmake', 'mingw-i686.cmake')}`,
    '-DCMAKE_BUILD_TYPE=Release', '-DADDON_TESTS=OFF', '-DADDON_BENCHMARKS=OFF',
    `-DADDON_SETTINGS_FILE=${settingsFile}`, '--log-level=WARNING',
  ]);
  run('cmake', ['--build', buildDir, '--parallel', String(Math.max(os.availableParallelism(), 1))]);
  // Only the start-up hook is exported, from the static-initialiser table;
  // only system DLLs are imported, plus the delay-loaded host "node.exe".
  run(process.execPath, [
    path.join(root, 'scripts', 'win32', 'pe-check.js'), path.join(buildDir, 'addon.node'),
    '--exports', '_register_addon_', '--dlls', 'KERNEL32.dll,msvcrt.dll',
    '--delay-dlls', 'node.exe', '--export-section', '_register_addon_=.CRT',
  ]);
} catch (error) {
  process.exitCode = error.status || 1;
}
