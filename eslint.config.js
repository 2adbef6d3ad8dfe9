// Lint rules for the editor's ES modules and their tests. Formatting is Prettier's job.
import js from "@eslint/js";
import importPlugin from "eslint-plugin-import";
import globals from "globals";

export default [
  { ignores: ["build/**", "node_modules/**"] },
  js.configs.recommended,
  {
    files: ["editor/**/*.js", "tests/editor/**/*.js", "eslint.config.js"],
    plugins: { import: importPlugin },
    languageOptions: { ecmaVersion: 2022, sourceType: "module", globals: { ...globals.browser } },
    settings: { "import/resolver": { node: { extensions: [".js", ".mjs"] } } },
    rules: {
      "import/no-cycle": ["error", { ignoreExternal: true }],
      "import/no-self-import": "error",
      "no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
      "prefer-const": "error",
      eqeqeq: ["error", "always"],
    },
  },
  {
    // The model, platform and export layers never reach into the interface: the export gets what
    // it reads from the page through its context.
    files: ["editor/model/**/*.js", "editor/platform/**/*.js", "editor/export/**/*.js"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [{ group: ["**/ui/**", "../ui/*"], message: "model, platform and export import nothing from ui" }],
        },
      ],
    },
  },
  {
    files: ["tests/editor/**/*.js", "eslint.config.js"],
    languageOptions: { globals: { ...globals.node } },
  },
];
