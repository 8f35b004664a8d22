'use strict';
// ESLint for the project's JavaScript: the recommended rules and a few more that catch real faults. Layout is
// Prettier's (.prettierrc.json); run both with scripts/check-js-style.sh.
const js = require('@eslint/js');
const globals = require('globals');

module.exports = [
  {
    ignores: ['**/node_modules/', 'build*/', '.cache/'],
  },
  js.configs.recommended,
  {
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      // A parameter named with a leading underscore is part of an interface that this side does not use.
      'no-unused-vars': ['error', { argsIgnorePattern: '^_' }],
      'array-callback-return': 'error',
      eqeqeq: ['error', 'always', { null: 'ignore' }],
      'no-constructor-return': 'error',
      'no-implied-eval': 'error',
      'no-self-compare': 'error',
      'no-template-curly-in-string': 'error',
      'no-throw-literal': 'error',
      'no-unmodified-loop-condition': 'error',
      'no-unreachable-loop': 'error',
      'no-unused-expressions': 'error',
      'no-use-before-define': ['error', { functions: false, classes: false, variables: false }],
    },
  },
  // Node: the tests, the scripts, the benches and the demo server.
  {
    files: ['**/*.js'],
    ignores: ['resources/**', 'testing/demo-server/web/**'],
    languageOptions: { sourceType: 'commonjs', globals: { ...globals.node } },
  },
  // Scripts the host joins into one text and runs in every page, before the page's own: plain scripts that
  // see the page's globals and the injected info object.
  {
    files: ['resources/web-client/extension/**/*.js'],
    languageOptions: {
      sourceType: 'script',
      globals: { ...globals.browser, kezInfo: 'readonly', QWebChannel: 'readonly', qt: 'readonly' },
    },
  },
  // The demo web client's own page scripts.
  {
    files: ['testing/demo-server/web/**/*.js'],
    languageOptions: { sourceType: 'script', globals: { ...globals.browser } },
  },
];
