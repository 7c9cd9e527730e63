'use strict';

// scripts/fetch-sources.sh against an apt that offers the versions of each
// case: which Debian version of a pinned source it unpacks, the one line it
// gives when it takes a newer revision, and the one line that stops it when
// apt has nothing it may take. apt-cache and apt-get are stand-ins on the
// PATH; dpkg (version comparison) is the machine's own.

const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { root } = require('./support/module');

// The setup runs in the development checkout on Linux only (bash, dpkg).
const linuxOnly = { skip: process.platform !== 'linux' && 'the setup scripts run on Linux only' };

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-fetch-sources-'));
test.after(() => fs.rmSync(scratch, { recursive: true, force: true }));

const POLICY = 'zlib          1.2.13    zlib        1:1.2.13.dfsg-1   module  LICENSE\n' +
  'googletest    1.12.1    googletest  1.12.1-0.2        tests   LICENSE\n';

// apt-cache showsrc lists $FAKE_KNOWN (space-separated versions); apt-get
// source unpacks a version of $FAKE_SERVED and fails on any other, as a
// mirror that no longer serves it does. Every apt-get call is logged.
const FAKE_APT_CACHE = `#!/bin/sh
for v in $FAKE_KNOWN; do printf 'Package: %s\\nVersion: %s\\n\\n' "$3" "$v"; done
`;
const FAKE_APT_GET = `#!/bin/sh
echo "$*" >>"$FAKE_LOG"
want=\${3#*=}
for v in $FAKE_SERVED; do
  if [ "$v" = "$want" ]; then mkdir "zlib-$want" && echo "$want" >"zlib-$want/VERSION" && exit 0; fi
done
echo "E: Failed to fetch $want  404  Not Found" >&2
exit 100
`;

function checkout(name, unpacked) {
  const dir = path.join(scratch, name);
  fs.mkdirSync(path.join(dir, 'scripts'), { recursive: true });
  fs.mkdirSync(path.join(dir, 'cmake', 'deps'), { recursive: true });
  fs.mkdirSync(path.join(dir, 'bin'));
  for (const script of ['fetch-sources.sh', 'run-logged.sh']) {
    fs.copyFileSync(path.join(root, 'scripts', script), path.join(dir, 'scripts', script));
  }
  fs.writeFileSync(path.join(dir, 'cmake', 'deps', 'versions.txt'), `# folder upstream package debian for licence\n${POLICY}`);
  fs.writeFileSync(path.join(dir, 'bin', 'apt-cache'), FAKE_APT_CACHE, { mode: 0o755 });
  fs.writeFileSync(path.join(dir, 'bin', 'apt-get'), FAKE_APT_GET, { mode: 0o755 });
  if (unpacked) {
    fs.mkdirSync(path.join(dir, 'build', 'deps', 'src', 'zlib'), { recursive: true });
    fs.writeFileSync(path.join(dir, 'build', 'deps', 'src', 'zlib', '.debian-version'), `zlib ${unpacked}\n`);
  }
  return dir;
}

function fetch(dir, { known, served }, ...args) {
  const log = path.join(dir, 'apt-get.log');
  const run = spawnSync('bash', [path.join(dir, 'scripts', 'fetch-sources.sh'), ...args], {
    encoding: 'utf8',
    env: {
      ...process.env,
      PATH: `${path.join(dir, 'bin')}${path.delimiter}${process.env.PATH}`,
      FAKE_KNOWN: known.join(' '),
      FAKE_SERVED: served.join(' '),
      FAKE_LOG: log,
    },
  });
  const recorded = path.join(dir, 'build', 'deps', 'src', 'zlib', '.debian-version');
  return {
    status: run.status,
    lines: run.stderr.split('\n').filter(Boolean),
    unpacked: fs.existsSync(recorded) ? fs.readFileSync(recorded, 'utf8').trim() : null,
    aptGet: fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : [],
  };
}

const PINNED = '1:1.2.13.dfsg-1';
const SECURITY = '1:1.2.13.dfsg-1+deb12u1';
const STOP = 'addon: apt offers zlib';

test('a pinned source is unpacked at the pinned upstream version, or stops with one line', linuxOnly, async (t) => {
  // [label, version unpacked before, versions apt knows, versions it serves,
  //  expected: exit status, stderr lines, version unpacked after, apt-get calls]
  const cases = [
    ['the pinned version', null, [PINNED], [PINNED],
      0, [], `zlib ${PINNED}`, [`source --only-source zlib=${PINNED}`]],
    ['a newer Debian revision of the same upstream version is taken, with a line', null, [PINNED, SECURITY], [PINNED, SECURITY],
      0, [`addon: zlib: taking Debian's zlib ${SECURITY}, a newer revision of upstream 1.2.13 than the ${PINNED} in cmake/deps/versions.txt`],
      `zlib ${SECURITY}`, [`source --only-source zlib=${SECURITY}`]],
    ['a newer revision the archive no longer serves gives way to the pinned one', null, [PINNED, SECURITY], [PINNED],
      0, [], `zlib ${PINNED}`, [`source --only-source zlib=${SECURITY}`, `source --only-source zlib=${PINNED}`]],
    ['another upstream version stops', null, ['1:1.3.dfsg-3', '1:1.3.dfsg-1'], ['1:1.3.dfsg-3'],
      1, [`${STOP} 1:1.3.dfsg-3, 1:1.3.dfsg-1 (upstream 1.3), not the upstream 1.2.13 that cmake/deps/versions.txt pins: to build 1.3, change the line of zlib there`],
      null, []],
    ['an older revision only stops', null, ['1:1.2.13.dfsg-0.1'], ['1:1.2.13.dfsg-0.1'],
      1, [`${STOP} 1:1.2.13.dfsg-0.1, older than the Debian ${PINNED} that cmake/deps/versions.txt pins: run \`sudo apt-get update\`, or change the line of zlib there`],
      null, []],
    ['no source package at all stops', null, [], [],
      1, ['addon: apt knows no source package zlib (upstream 1.2.13, pinned in cmake/deps/versions.txt): run `sudo apt-get update` (a deb-src entry is needed), then the build again'],
      null, []],
    ['a source of another upstream version unpacked before is fetched afresh', '1:1.2.12.dfsg-1', [PINNED], [PINNED],
      0, [], `zlib ${PINNED}`, [`source --only-source zlib=${PINNED}`]],
    ['a newer revision unpacked before stays, and apt is not asked', SECURITY, [], [],
      0, [], `zlib ${SECURITY}`, []],
  ];
  for (const [label, before, known, served, status, lines, after, aptGet] of cases) {
    await t.test(label, () => {
      const dir = checkout(label.replace(/\W+/g, '-'), before);
      const result = fetch(dir, { known, served });
      assert.deepEqual(result, { status, lines, unpacked: after, aptGet });
    });
  }
});

test('--check answers whether the sources are in place, and tests-only sources count with --dev', linuxOnly, () => {
  const dir = checkout('check', PINNED);
  const apt = { known: [], served: [] };
  assert.equal(fetch(dir, apt, '--check').status, 0);
  assert.equal(fetch(dir, apt, '--check', '--dev').status, 1, 'googletest is not unpacked');
  assert.deepEqual(fetch(dir, apt, '--check').aptGet, []);
});
