// The render scripts run inside the host's script engine, whose time limit is
// checked at loops and calls but never inside a regular expression's match: a
// pattern that backtracks over a long line is a render nobody can stop. Every
// regex of src/ is therefore linted for super-linear backtracking and moves;
// test/lint.test.js runs this on every test run.
import regexp from 'eslint-plugin-regexp';

export default [
  {
    files: ['src/**/*.js'],
    languageOptions: { ecmaVersion: 2024, sourceType: 'module' },
    plugins: { regexp },
    rules: {
      'regexp/no-super-linear-backtracking': 'error',
      'regexp/no-super-linear-move': 'error',
      // A pattern built at run time is out of the lint's sight.
      'no-restricted-syntax': [
        'error',
        { selector: "NewExpression[callee.name='RegExp']", message: 'write the pattern as a literal, so that the lint sees it' },
        { selector: "CallExpression[callee.name='RegExp']", message: 'write the pattern as a literal, so that the lint sees it' },
      ],
    },
  },
];
