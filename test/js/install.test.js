'use strict';

// The package's install step in a consumer's layout (a package folder with the
// install and build drivers, a settings file and maybe a prebuilt binary):
// which binary it settles on, and the one line it gives for each bad input.
// Every case stops before a compiler would run.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { addonPath, root } = require('./support/module');

const key = `${process.platform}-${process.arch}`;
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-install-'));
test.after(() => fs.rmSync(scratch, { recursive: true, force: true }));

const PACKAGE_FILES = [
  'package.json',
  'scripts/install.js',
  'scripts/build.js',
  'settings/default.json',
  'settings/generate.js',
  'settings/rules.js',
];

// A package folder inside an application's node_modules (or, `linked`, a
// folder beside the application, as `npm install ../addon` links it);
// `prebuilt` is the file to place at prebuilds/<platform>-<arch>/addon.node.
function consumerPackage(name, { prebuilt, linked = false } = {}) {
  const app = path.join(scratch, name);
  const pkg = linked
    ? path.join(scratch, `${name}-addon`)
    : path.join(app, 'node_modules', 'addon');
  fs.mkdirSync(app, { recursive: true });
  for (const file of PACKAGE_FILES) {
    fs.mkdirSync(path.dirname(path.join(pkg, file)), { recursive: true });
    fs.copyFileSync(path.join(root, file), path.join(pkg, file));
  }
  if (prebuilt) {
    fs.mkdirSync(path.join(pkg, 'prebuilds', key), { recursive: true });
    fs.copyFileSync(prebuilt, path.join(pkg, 'prebuilds', key, 'addon.node'));
  }
  return { app, pkg };
}

function install({ app, pkg }, env = {}) {
  const run = spawnSync(process.execPath, [path.join(pkg, 'scripts', 'install.js')], {
    cwd: pkg,
    env: {
      ...process.env,
      INIT_CWD: app,
      ADDON_SETTINGS_FILE: '',
      ADDON_DEVELOPMENT_SETTINGS: '',
      ...env,
    },
    encoding: 'utf8',
  });
  const lines = `${run.stdout}${run.stderr}`.split(/\r?\n/).filter(Boolean);
  const touched = ['build', 'node_modules'].filter((name) => fs.existsSync(path.join(pkg, name)));
  return { status: run.status, lines, built: touched.length > 0 };
}

test('a prebuilt binary that loads is used and nothing is built', () => {
  const layout = consumerPackage('loads', { prebuilt: addonPath });
  const result = install(layout);
  assert.equal(result.status, 0, result.lines.join('\n'));
  assert.deepEqual(result.lines, [
    `addon: using the prebuilt ${path.join('prebuilds', key, 'addon.node')}`,
  ]);
  assert.equal(result.built, false);
});

// A prebuilt binary that fails to load names the file, why (the signal or
// the loader's own words) and the command that builds it from source.
test(
  'a prebuilt binary that does not load: the file, the signal or error, the rebuild command',
  { skip: process.platform !== 'linux' && 'ELF binaries' },
  async (t) => {
    const rebuild = new RegExp(
      ": build it from source with the application's settings file, " +
        '`ADDON_SETTINGS_FILE=/path/to/settings\\.json npm rebuild addon`',
    );
    const file = escape(path.join('prebuilds', key, 'addon.node'));
    const cut = path.join(scratch, 'cut.node');
    fs.writeFileSync(cut, fs.readFileSync(addonPath).subarray(0, 300));
    const junk = path.join(scratch, 'text.node');
    fs.writeFileSync(junk, 'not a library at all, just text\n'.repeat(40));
    const cases = [
      // [description, the binary, what the line says why]
      ['a file that is no library', junk, /invalid ELF header/],
      ['a binary cut short', cut, /file too short|cannot read file data/],
    ];
    const cc = spawnSync('cc', ['--version']);
    if (cc.status === 0) {
      // A library whose loading dies of a signal, as a binary truncated under its mapping does.
      const source = path.join(scratch, 'bus.c');
      fs.writeFileSync(
        source,
        '#include <signal.h>\n__attribute__((constructor)) static void die(void) { ' +
          'raise(SIGBUS); }\n',
      );
      const bus = path.join(scratch, 'bus.node');
      const made = spawnSync('cc', ['-shared', '-fPIC', '-o', bus, source], { encoding: 'utf8' });
      assert.equal(made.status, 0, made.stderr);
      cases.push([
        'a binary whose loading dies of SIGBUS',
        bus,
        /loading it ended the process with SIGBUS/,
      ]);
    }
    for (const [description, binary, why] of cases) {
      await t.test(description, () => {
        // None of these loads the module: the sanitizer's runtime, preloaded
        // under the sanitizer suite, would catch the signal itself, and without
        // it the suite's preload script could not load the instrumented module
        // that ADDON_MODULE names.
        const result = install(
          consumerPackage(`fails-${path.basename(binary, '.node')}`, { prebuilt: binary }),
          { LD_PRELOAD: '', ADDON_MODULE: '' },
        );
        assert.equal(result.status, 1, result.lines.join('\n'));
        assert.equal(result.lines.length, 1, result.lines.join('\n'));
        const [line] = result.lines;
        assert.match(line, new RegExp(`^addon: the prebuilt ${file} does not load here \\(`));
        assert.match(line, why);
        assert.match(line, rebuild);
        assert.doesNotMatch(line, /status null|exit status/);
      });
    }
  },
);

test('without a usable prebuilt binary, one line says what happens', async (t) => {
  const junk = path.join(scratch, 'junk.node');
  fs.writeFileSync(junk, 'not a library');
  const relative = path.join('conf', 'missing.json');
  const broken = path.join(scratch, 'broken.json');
  fs.writeFileSync(broken, JSON.stringify({ CredentialPrefix: 'KWX' }));
  const fromSource = process.platform === 'linux';
  const noSourceBuild =
    /^addon: no prebuilt binary for \S+ in this package, and a build from source needs Linux/;

  const good = path.join(scratch, 'good.json');
  fs.copyFileSync(path.join(root, 'settings', 'default.json'), good);
  const noSettings =
    /^addon: no settings file for this build: set ADDON_SETTINGS_FILE to the application's settings file \(make one with `npx addon-tools settings-new settings\.json`\), or set ADDON_DEVELOPMENT_SETTINGS=1 to build with the development settings, whose keys are public$/;
  const linkedLine = (pkg) =>
    new RegExp(
      `^addon: the linked folder ${escape(pkg)} lacks its own dependencies \\(node-api-headers, ` +
        `node-addon-api\\): run \`npm install\` in that folder, then install again$`,
    );

  // [label, package options, env, lines expected on Linux (a build from source
  //  that stops at its first check), lines expected elsewhere]
  const cases = [
    [
      'no settings file named: the development keys are not taken silently',
      {},
      {},
      () => [noSettings],
      () => [noSourceBuild],
    ],
    [
      'a settings file that is not there, named relative to the application folder',
      {},
      { ADDON_SETTINGS_FILE: relative },
      ({ app }) => [
        new RegExp(
          `^addon: settings file ${escape(path.join(app, relative))} \\(ADDON_SETTINGS_FILE\\) ` +
            `not found`,
        ),
      ],
      () => [noSourceBuild],
    ],
    [
      'a settings file that breaks a rule',
      {},
      { ADDON_SETTINGS_FILE: broken },
      () => [new RegExp(`^addon: settings file ${escape(broken)}: missing key "UrlSigningKey"$`)],
      () => [noSourceBuild],
    ],
    [
      'a prebuilt binary that does not load, no settings file: no build with other keys',
      { prebuilt: junk },
      {},
      () => [
        new RegExp(
          `^addon: the prebuilt ${escape(path.join('prebuilds', key, 'addon.node'))} does not ` +
            `load here \\(.+\\): build it from source with the application's settings file, ` +
              `\`ADDON_SETTINGS_FILE=/path/to/settings.json npm rebuild addon\` \\(make one with`,
        ),
      ],
      () => [/does not load here \(.+\): build it from source .*npm rebuild addon/],
    ],
    [
      'a prebuilt binary that does not load, with a settings file named',
      { prebuilt: junk },
      { ADDON_SETTINGS_FILE: relative },
      ({ app }) => [
        new RegExp(
          `^addon: the prebuilt ${escape(path.join('prebuilds', key, 'addon.node'))} does not ` +
            `load here \\(.+\\); building from source$`,
        ),
        new RegExp(
          `^addon: settings file ${escape(path.join(app, relative))} \\(ADDON_SETTINGS_FILE\\) ` +
            `not found`,
        ),
      ],
      () => [/does not load here/, noSourceBuild],
    ],
    [
      'a linked folder without its own dependencies: nothing is installed into it',
      { linked: true },
      { ADDON_SETTINGS_FILE: good },
      ({ pkg }) => [linkedLine(pkg)],
      () => [noSourceBuild],
    ],
    [
      'the development settings asked for, in a linked folder',
      { linked: true },
      { ADDON_DEVELOPMENT_SETTINGS: '1' },
      ({ pkg }) => [linkedLine(pkg)],
      () => [noSourceBuild],
    ],
  ];
  for (const [label, options, env, linuxLines, otherLines] of cases) {
    await t.test(label, () => {
      const layout = consumerPackage(`case-${label.replace(/\W+/g, '-').slice(0, 40)}`, options);
      const result = install(layout, env);
      const expected = (fromSource ? linuxLines : otherLines)(layout);
      assert.equal(result.status, 1);
      assert.equal(result.lines.length, expected.length, result.lines.join('\n'));
      result.lines.forEach((line, n) => assert.match(line, expected[n]));
      assert.equal(result.built, false);
    });
  }
});

// A build from source runs on Linux only; elsewhere the step stops earlier (above).
const linuxOnly = {
  skip: process.platform !== 'linux' && 'a build from source runs on Linux only',
};

test(
  'a build from source in an application needs only a compiler, cmake and make, and says which ' +
    'is missing',
  linuxOnly,
  async (t) => {
    // A PATH with only the named tools of this machine; the settings are valid,
    // so the build gets as far as its tools.
    function pathWith(tools) {
      const bin = fs.mkdtempSync(path.join(scratch, 'bin-'));
      for (const tool of tools) {
        const found = spawnSync('sh', ['-c', `command -v ${tool}`], {
          encoding: 'utf8',
        }).stdout.trim();
        assert.ok(found, `${tool} is not on this machine`);
        fs.symlinkSync(found, path.join(bin, tool));
      }
      return bin;
    }
    const needs =
      'addon: building node_modules/addon from source needs a C/C++ compiler, cmake and make; ' +
        'missing: ';
    // [label, tools on the PATH, whether the package carries deps/, the one line]
    const cases = [
      [
        'nothing',
        [],
        true,
        `${needs}a C++ compiler (c++), a C compiler (cc), cmake, make. ` +
          'Install the Debian packages with `sudo apt-get install g++ gcc cmake make`, then run ' +
            '`npm rebuild addon`',
      ],
      [
        'the compilers only',
        ['c++', 'cc'],
        true,
        `${needs}cmake, make. Install the Debian packages with \`sudo apt-get install cmake ` +
          `make\`, then run \`npm rebuild addon\``,
      ],
      [
        'no make',
        ['g++', 'gcc', 'cmake'],
        true,
        `${needs}make. Install the Debian packages with \`sudo apt-get install make\`, then run ` +
          `\`npm rebuild addon\``,
      ],
      [
        'every tool, but no dependency sources',
        ['c++', 'cc', 'cmake', 'make'],
        false,
        'addon: node_modules/addon carries no sources of its dependencies (deps/): install the ' +
          'package from its tarball, ' +
          'or run `npm install` in its own folder first',
      ],
    ];
    for (const [label, tools, sources, line] of cases) {
      await t.test(label, () => {
        const layout = consumerPackage(`tools-${label.replace(/\W+/g, '-')}`);
        if (sources) fs.mkdirSync(path.join(layout.pkg, 'deps'));
        const result = install(layout, { PATH: pathWith(tools), ADDON_DEVELOPMENT_SETTINGS: '1' });
        assert.equal(result.status, 1);
        assert.deepEqual(result.lines, [line]);
        assert.equal(result.built, false);
      });
    }

    await t.test('the build driver run by hand in the package fetches nothing either', () => {
      const { app, pkg } = consumerPackage('tools-by-hand');
      const run = spawnSync(process.execPath, [path.join(pkg, 'scripts', 'build.js'), 'linux'], {
        cwd: app,
        env: {
          ...process.env,
          INIT_CWD: app,
          ADDON_SETTINGS_FILE: '',
          ADDON_DEVELOPMENT_SETTINGS: '1',
        },
        encoding: 'utf8',
      });
      assert.equal(run.status, 1);
      assert.deepEqual(`${run.stdout}${run.stderr}`.split('\n').filter(Boolean), [cases[3][3]]);
    });
  },
);

function escape(text) {
  return text.replace(/[\\^$.*+?()[\]{}|]/g, '\\$&');
}

test('the prebuild refuses the development settings unless asked for them', async (t) => {
  const copy = path.join(scratch, 'same-as-development.json');
  fs.writeFileSync(
    copy,
    JSON.stringify(
      JSON.parse(fs.readFileSync(path.join(root, 'settings', 'default.json'), 'utf8')),
    ),
  );
  // [label, ADDON_SETTINGS_FILE]
  const cases = [
    ['no settings file named', ''],
    ['a file of another name with the same values', copy],
  ];
  for (const [label, file] of cases) {
    await t.test(label, () => {
      const run = spawnSync(
        process.execPath,
        [path.join(root, 'scripts', 'prebuild.js'), 'linux-x64'],
        {
          cwd: root,
          env: {
            ...process.env,
            INIT_CWD: root,
            ADDON_SETTINGS_FILE: file,
            ADDON_DEVELOPMENT_SETTINGS: '',
          },
          encoding: 'utf8',
        },
      );
      assert.equal(run.status, 1);
      assert.equal(run.stdout, '');
      assert.match(
        run.stderr,
        /^addon: the prebuilds would carry the development settings \(.+\), whose keys are public: set ADDON_SETTINGS_FILE to the application's settings file \(make one with `npx addon-tools settings-new settings\.json`\), or set ADDON_DEVELOPMENT_SETTINGS=1 to build them with the development settings anyway\n$/,
      );
    });
  }
});
