#!/usr/bin/env node
// npm's `version` step (package.json scripts.version): after `npm version`
// has raised the version and before it commits and tags, checks that
// CHANGELOG.md has a dated section for that version, with the "Unreleased"
// entries moved into it:
//
//   ## 0.2.0 (2026-12-30)
//
// A release whose changes are not written down stops here, before its tag.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');

/** What is wrong with the changelog for a release of `version`, or null. */
function releaseProblem(changelog, version) {
  const headings = [...changelog.matchAll(/^## (.+)$/gm)].map((m) => ({
    text: m[1].trim(),
    at: m.index,
  }));
  const section = headings.findIndex((h) => h.text.startsWith(`${version} `) || h.text === version);
  if (section < 0) return `CHANGELOG.md has no section "## ${version} (YYYY-MM-DD)"`;
  const dated = /^(\S+) \((\d{4}-\d{2}-\d{2})\)$/.exec(headings[section].text);
  if (!dated || Number.isNaN(Date.parse(dated[2])))
    return `the section of ${version} has no date: write "## ${version} (YYYY-MM-DD)"`;
  const first = headings.findIndex((h) => h.text !== 'Unreleased');
  if (first !== section)
    return (
      `the section of ${version} must be the newest one ` +
      `(found "${headings[first].text}" above it)`
    );
  const unreleased = headings.find((h) => h.text === 'Unreleased');
  if (unreleased) {
    const next = headings.find((h) => h.at > unreleased.at);
    const body = changelog
      .slice(unreleased.at, next ? next.at : undefined)
      .split('\n')
      .slice(1)
      .join('\n');
    if (/^\s*- /m.test(body))
      return `"Unreleased" still holds entries: move them into the section of ${version}`;
  }
  const end = headings[section + 1]?.at;
  const body = changelog.slice(headings[section].at, end).split('\n').slice(1).join('\n');
  if (!/\S/.test(body)) return `the section of ${version} is empty`;
  return null;
}

if (require.main === module) {
  const { version } = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
  const problem = releaseProblem(fs.readFileSync(path.join(root, 'CHANGELOG.md'), 'utf8'), version);
  if (problem) {
    console.error(`release ${version}: ${problem}`);
    process.exitCode = 1;
  } else {
    console.log(`release ${version}: CHANGELOG.md is ready`);
  }
}

module.exports = { releaseProblem };
