// The lint of the JavaScript sources: ESLint's recommended rules, and the
// 100 columns that .editorconfig states, which URLs and regular expression
// literals may pass, since breaking them would change what they say.
'use strict';

const js = require('@eslint/js');
const globals = require('globals');

module.exports = [
  { ignores: ['build/**', 'node_modules/**', 'prebuilds/**', 'deps/**', '**/*.d.ts'] },
  js.configs.recommended,
  {
    files: ['**/*.js', '**/*.cjs'],
    languageOptions: { sourceType: 'commonjs', ecmaVersion: 2023, globals: { ...globals.node } },
  },
  {
    files: ['**/*.mjs'],
    languageOptions: { sourceType: 'module', ecmaVersion: 2023, globals: { ...globals.node } },
  },
  {
    rules: {
      'max-len': [
        'error',
        {
          code: 100,
          ignoreUrls: true,
          ignoreRegExpLiterals: true,
        },
      ],
      'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none', ignoreRestSiblings: true }],
      // A failed best-effort step (a clean-up, a probe) is passed over on purpose.
      'no-empty': ['error', { allowEmptyCatch: true }],
    },
  },
];
