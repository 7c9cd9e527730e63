'use strict';

// The release step's check of CHANGELOG.md, and the checkout's own changelog
// against its version.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { releaseProblem } = require('../../scripts/release-check');

const root = path.resolve(__dirname, '..', '..');

test('a release needs a dated, non-empty, newest section and an empty Unreleased', async (t) => {
  const older = '## 0.1.0\n\n- first\n';
  // [description, changelog, problem (a pattern; null: ready)]
  const cases = [
    [
      'ready',
      `# Changelog\n\n## Unreleased\n\n## 0.2.0 (2026-12-30)\n\n- a change\n\n${older}`,
      null,
    ],
    [
      'ready without an Unreleased heading',
      `## 0.2.0 (2026-12-30)\n\n- a change\n\n${older}`,
      null,
    ],
    ['no section', `## Unreleased\n\n- a change\n\n${older}`, /no section "## 0.2.0/],
    ['a section without a date', `## 0.2.0\n\n- a change\n\n${older}`, /has no date/],
    ['a date that is none', `## 0.2.0 (2026-13-45)\n\n- a change\n`, /has no date/],
    [
      'entries left in Unreleased',
      `## Unreleased\n\n- late\n\n## 0.2.0 (2026-12-30)\n\n- a change\n`,
      /"Unreleased" still holds entries/,
    ],
    ['an empty section', `## 0.2.0 (2026-12-30)\n\n${older}`, /is empty/],
    [
      'not the newest section',
      `## 0.3.0 (2027-01-01)\n\n- later\n\n## 0.2.0 (2026-12-30)\n\n- a change\n`,
      /must be the newest one/,
    ],
  ];
  for (const [description, changelog, problem] of cases) {
    await t.test(description, () => {
      const found = releaseProblem(changelog, '0.2.0');
      if (problem === null) assert.equal(found, null);
      else assert.match(String(found), problem);
    });
  }
});

test("the checkout's changelog has a dated section for its version", () => {
  const { version } = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
  const changelog = fs.readFileSync(path.join(root, 'CHANGELOG.md'), 'utf8');
  // Entries may wait under Unreleased between releases; the version's own section must be there.
  const withoutUnreleased = changelog.replace(/^## Unreleased\n[\s\S]*?(?=^## )/m, '');
  assert.equal(releaseProblem(withoutUnreleased, version), null);
});
