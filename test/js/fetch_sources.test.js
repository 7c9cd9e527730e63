'use strict';

// scripts/fetch-sources.sh against an apt that offers the versions of each
// case: it unpacks a pinned source only at the pinned Debian version and only
// from files with the pinned SHA-256, stops with one line otherwise (a newer
// revision names the command that pins it), and that command rewrites the pin
// file. apt-cache, apt-get and dpkg-source are stand-ins on the PATH; dpkg
// (version comparison) is the machine's own.

const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { root } = require('./support/module');

// The setup runs in the development checkout on Linux only (bash, dpkg).
const linuxOnly = { skip: process.platform !== 'linux' && 'the setup scripts run on Linux only' };

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-fetch-sources-'));
test.after(() => fs.rmSync(scratch, { recursive: true, force: true }));

const PINNED = '1:1.2.13.dfsg-1';
const SECURITY = '1:1.2.13.dfsg-1+deb12u1';
const POLICY_FILE = 'cmake/deps/versions.txt';

// The files of a version of the stand-in zlib source package, as apt serves
// them: the .dsc, the original tarball (the same for every revision) and the
// Debian tarball, each with bytes of its own.
function packageFiles(version) {
  const v = version.replace(/^\d+:/, '');
  return [
    [`zlib_${v}.dsc`, `dsc of ${version}\n`],
    ['zlib_1.2.13.dfsg.orig.tar.bz2', 'upstream tarball\n'],
    [`zlib_${v}.debian.tar.xz`, `debian tarball of ${version}\n`],
  ];
}
const sha256 = (text) => crypto.createHash('sha256').update(text).digest('hex');

function policyText(version) {
  const hashes = packageFiles(version)
    .map(([name, text]) => `sha256  zlib          ${name}  ${sha256(text)}\n`)
    .join('');
  return '# folder upstream package debian for licence spdx\n' +
    `zlib          1.2.13    zlib        ${version}   module  LICENSE  Zlib\n${hashes}` +
    'googletest    1.12.1    googletest  1.12.1-0.2        tests   LICENSE  BSD-3-Clause\n' +
    `sha256  googletest    googletest_1.12.1-0.2.dsc  ${'0'.repeat(64)}\n`;
}

// apt-cache showsrc lists $FAKE_KNOWN (space-separated versions). apt-get
// source --print-uris lists the files of a version of $FAKE_SERVED with their
// SHA-256, --download-only writes them ($FAKE_ALTERED names a file served with
// other bytes, $FAKE_EXTRA one more file), and any other version fails, as a
// mirror that no longer serves it does. dpkg-source unpacks a .dsc into a
// folder that names its version. Every apt-get call is logged.
const FAKE_APT_CACHE = `#!/bin/sh
for v in $FAKE_KNOWN; do printf 'Package: %s\\nVersion: %s\\n\\n' "$3" "$v"; done
`;
const FAKE_APT_GET = `#!/bin/bash
echo "$*" >>"$FAKE_LOG"
want=\${@: -1}; want=\${want#*=}; v=\${want#*:}
served=0
for s in $FAKE_SERVED; do [ "$s" = "$want" ] && served=1; done
if [ $served = 0 ]; then echo "E: Failed to fetch $want  404  Not Found" >&2; exit 100; fi
files=("zlib_$v.dsc" "dsc of $want" zlib_1.2.13.dfsg.orig.tar.bz2 "upstream tarball"
  "zlib_$v.debian.tar.xz" "debian tarball of $want")
for ((i = 0; i < \${#files[@]}; i += 2)); do
  name=\${files[i]} text=\${files[i+1]}
  if [ "$3" = --print-uris ]; then
    sum=$(printf '%s\\n' "$text" | sha256sum | cut -d' ' -f1)
    echo "'file:///nowhere/$name' $name 1 SHA256:$sum"
  else
    [ "$name" = "$FAKE_ALTERED" ] && text="$text, altered"
    printf '%s\\n' "$text" >"$name"
  fi
done
[ "$3" = --download-only ] && [ -n "$FAKE_EXTRA" ] && echo extra >"$FAKE_EXTRA"
exit 0
`;
const FAKE_DPKG_SOURCE = `#!/bin/sh
mkdir "$4" && sed -n 's/^dsc of //p' "$3" >"$4/VERSION"
`;

function checkout(name, unpacked, pinned = PINNED) {
  const dir = path.join(scratch, name);
  fs.mkdirSync(path.join(dir, 'scripts'), { recursive: true });
  fs.mkdirSync(path.join(dir, 'cmake', 'deps'), { recursive: true });
  fs.mkdirSync(path.join(dir, 'bin'));
  for (const script of ['fetch-sources.sh', 'run-logged.sh']) {
    fs.copyFileSync(path.join(root, 'scripts', script), path.join(dir, 'scripts', script));
  }
  fs.writeFileSync(path.join(dir, POLICY_FILE), policyText(pinned));
  fs.writeFileSync(path.join(dir, 'bin', 'apt-cache'), FAKE_APT_CACHE, { mode: 0o755 });
  fs.writeFileSync(path.join(dir, 'bin', 'apt-get'), FAKE_APT_GET, { mode: 0o755 });
  fs.writeFileSync(path.join(dir, 'bin', 'dpkg-source'), FAKE_DPKG_SOURCE, { mode: 0o755 });
  if (unpacked) {
    fs.mkdirSync(path.join(dir, 'build', 'deps', 'src', 'zlib'), { recursive: true });
    fs.writeFileSync(
      path.join(dir, 'build', 'deps', 'src', 'zlib', '.debian-version'),
      `zlib ${unpacked}\n`,
    );
  }
  return dir;
}

function fetch(dir, { known, served, altered = '', extra = '' }, ...args) {
  const log = path.join(dir, 'apt-get.log');
  fs.rmSync(log, { force: true });
  const run = spawnSync('bash', [path.join(dir, 'scripts', 'fetch-sources.sh'), ...args], {
    encoding: 'utf8',
    env: {
      ...process.env,
      PATH: `${path.join(dir, 'bin')}${path.delimiter}${process.env.PATH}`,
      FAKE_KNOWN: known.join(' '),
      FAKE_SERVED: served.join(' '),
      FAKE_ALTERED: altered,
      FAKE_EXTRA: extra,
      FAKE_LOG: log,
    },
  });
  const folder = path.join(dir, 'build', 'deps', 'src', 'zlib');
  const read = (file) =>
    fs.existsSync(path.join(folder, file))
      ? fs.readFileSync(path.join(folder, file), 'utf8').trim()
      : null;
  const src = path.join(dir, 'build', 'deps', 'src');
  return {
    status: run.status,
    lines: run.stderr.split('\n').filter(Boolean),
    unpacked: read('.debian-version'),
    aptGet: fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : [],
    // What dpkg-source unpacked, and no half-fetched folder left beside it.
    content: read('VERSION'),
    leftovers: fs.existsSync(src)
      ? fs.readdirSync(src).filter((name) => name.startsWith('.fetch-'))
      : [],
  };
}

const STOP = 'addon: apt offers zlib';
const DOWNLOAD = (v) => `source --only-source --download-only zlib=${v}`;

test(
  'a pinned source is unpacked at the pinned version from files with the pinned SHA-256, or ' +
    'stops with one line',
  linuxOnly,
  async (t) => {
    const debianTar = `zlib_${PINNED.slice(2)}.debian.tar.xz`;
    // [label, version unpacked before, apt's answers, expected: exit status,
    //  stderr lines, version unpacked after, apt-get calls]
    const cases = [
      [
        'the pinned version',
        null,
        { known: [PINNED], served: [PINNED] },
        0,
        [],
        `zlib ${PINNED}`,
        [DOWNLOAD(PINNED)],
      ],
      [
        'a newer Debian revision stops, naming it and the command that pins it',
        null,
        { known: [PINNED, SECURITY], served: [PINNED, SECURITY] },
        1,
        [
          `${STOP} ${SECURITY}, a newer revision than the ${PINNED} that ${POLICY_FILE} pins for ` +
            `zlib: run \`scripts/fetch-sources.sh --update zlib\` to pin it, then the build again`,
        ],
        null,
        [],
      ],
      [
        'a file with other bytes than the pinned ones stops before anything is unpacked',
        null,
        { known: [PINNED], served: [PINNED], altered: debianTar },
        1,
        [
          `addon: zlib: ${debianTar} has SHA-256 ` +
            `${sha256(`debian tarball of ${PINNED}, altered\n`)}, not the ` +
              `${sha256(`debian tarball of ${PINNED}\n`)} that ${POLICY_FILE} pins: nothing was ` +
                `unpacked`,
        ],
        null,
        [DOWNLOAD(PINNED)],
      ],
      [
        'a file the pin file does not list stops',
        null,
        { known: [PINNED], served: [PINNED], extra: 'zlib_extra.patch' },
        1,
        [
          `addon: zlib: zlib ${PINNED} has the file zlib_extra.patch, which ${POLICY_FILE} does ` +
            `not pin: run \`scripts/fetch-sources.sh --update zlib\` to pin its files`,
        ],
        null,
        [DOWNLOAD(PINNED)],
      ],
      [
        "a pinned version the archive no longer serves stops, with the end of apt's log",
        null,
        { known: [PINNED], served: [] },
        1,
        [
          `E: Failed to fetch ${PINNED}  404  Not Found`,
          `addon: apt-get source zlib=${PINNED} failed (log: ` +
            `<dir>/build/deps/logs/apt-source-zlib.log)`,
        ],
        null,
        [DOWNLOAD(PINNED)],
      ],
      [
        'another upstream version stops',
        null,
        { known: ['1:1.3.dfsg-3', '1:1.3.dfsg-1'], served: ['1:1.3.dfsg-3'] },
        1,
        [
          `${STOP} 1:1.3.dfsg-3, 1:1.3.dfsg-1 (upstream 1.3), not the upstream 1.2.13 that ` +
            `${POLICY_FILE} pins: to build 1.3, change the line of zlib there`,
        ],
        null,
        [],
      ],
      [
        'an older revision only stops',
        null,
        { known: ['1:1.2.13.dfsg-0.1'], served: ['1:1.2.13.dfsg-0.1'] },
        1,
        [
          `${STOP} 1:1.2.13.dfsg-0.1, not the ${PINNED} that ${POLICY_FILE} pins: run \`sudo ` +
            `apt-get update\`, or change the line of zlib there`,
        ],
        null,
        [],
      ],
      [
        'no source package at all stops',
        null,
        { known: [], served: [] },
        1,
        [
          `addon: apt knows no source package zlib (pinned at ${PINNED} in ${POLICY_FILE}): run ` +
            `\`sudo apt-get update\` (a deb-src entry is needed), then the build again`,
        ],
        null,
        [],
      ],
      [
        'a source of another version unpacked before is fetched afresh',
        '1:1.2.12.dfsg-1',
        { known: [PINNED], served: [PINNED] },
        0,
        [],
        `zlib ${PINNED}`,
        [DOWNLOAD(PINNED)],
      ],
      [
        'a newer revision unpacked before is not the pinned one: fetched afresh',
        SECURITY,
        { known: [PINNED], served: [PINNED] },
        0,
        [],
        `zlib ${PINNED}`,
        [DOWNLOAD(PINNED)],
      ],
      [
        'the pinned version unpacked before stays, and apt is not asked',
        PINNED,
        { known: [], served: [] },
        0,
        [],
        `zlib ${PINNED}`,
        [],
      ],
    ];
    for (const [label, before, apt, status, lines, after, aptGet] of cases) {
      await t.test(label, () => {
        const dir = checkout(label.replace(/\W+/g, '-'), before);
        const result = fetch(dir, apt);
        const fetched = after && aptGet.length ? PINNED : null;
        assert.deepEqual(result, {
          status,
          lines: lines.map((line) => line.replace('<dir>', dir)),
          unpacked: after,
          aptGet,
          content: fetched,
          leftovers: [],
        });
      });
    }
  },
);

test(
  "--update pins the newest revision with its files' hashes, and the fetch then takes it",
  linuxOnly,
  () => {
    const dir = checkout('update', PINNED);
    const apt = { known: [PINNED, SECURITY], served: [PINNED, SECURITY] };
    const before = fs.readFileSync(path.join(dir, POLICY_FILE), 'utf8');
    const result = fetch(dir, apt, '--update', 'zlib');
    assert.deepEqual(result.lines, [
      `addon: zlib: ${POLICY_FILE} now pins zlib ${SECURITY} (was ${PINNED}); \`git diff ` +
        `${POLICY_FILE}\` shows the change`,
    ]);
    assert.equal(result.status, 0);
    assert.equal(result.unpacked, `zlib ${SECURITY}`);
    assert.equal(result.content, SECURITY);
    // The diff: zlib's version and its files' hashes, the columns kept; nothing else.
    const after = fs.readFileSync(path.join(dir, POLICY_FILE), 'utf8');
    const expected = before
      .replace(
        /^zlib .*\n(sha256 +zlib .*\n)+/m,
        policyText(SECURITY).split('\n').slice(1, 5).join('\n') + '\n',
      )
      .replace(`${SECURITY}   module`, `${SECURITY}  module`);
    assert.equal(after, expected);
    assert.match(
      after,
      new RegExp(
        `^zlib +1\\.2\\.13 +zlib +${SECURITY.replace(/[.+]/g, '\\$&')}  module  LICENSE  Zlib$`,
        'm',
      ),
    );
    // The next fetch is quiet and asks apt nothing.
    assert.deepEqual(fetch(dir, apt), {
      status: 0,
      lines: [],
      unpacked: `zlib ${SECURITY}`,
      aptGet: [],
      content: SECURITY,
      leftovers: [],
    });
    // A folder the pin file has no line for.
    const unknown = fetch(dir, apt, '--update', 'zstd');
    assert.equal(unknown.status, 1);
    assert.deepEqual(unknown.lines, [
      `addon: ${POLICY_FILE} has no line for zstd (its folders: zlib googletest)`,
    ]);
  },
);

test(
  '--check answers whether the sources are in place, and tests-only sources count with --dev',
  linuxOnly,
  () => {
    const dir = checkout('check', PINNED);
    const apt = { known: [], served: [] };
    assert.equal(fetch(dir, apt, '--check').status, 0);
    assert.equal(fetch(dir, apt, '--check', '--dev').status, 1, 'googletest is not unpacked');
    assert.deepEqual(fetch(dir, apt, '--check').aptGet, []);
    fs.writeFileSync(
      path.join(dir, 'build', 'deps', 'src', 'zlib', '.debian-version'),
      `zlib ${SECURITY}\n`,
    );
    assert.equal(
      fetch(dir, apt, '--check').status,
      1,
      'another revision than the pinned one is not in place',
    );
  },
);
