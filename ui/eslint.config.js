// ESLint for the front end: the recommended JavaScript, TypeScript and React hooks rules, and the
// layers of src/ (each folder imports only from the folders below it).
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import { defineConfig } from "eslint/config";
import globals from "globals";
import tseslint from "typescript-eslint";

/** Refuses imports of the named folders of src/ from wherever the block applies. */
const above = (...folders) => ({
  "no-restricted-imports": [
    "error",
    {
      patterns: [
        {
          regex: `^(\\.\\./)+(${folders.join("|")})(/|$)`,
          caseSensitive: true,
          message: "This folder sits below that one: move what is shared down instead.",
        },
      ],
    },
  ],
});

const REACT = ["react", "react-dom", "react-dom/*", "lucide-react", "@tiptap/*", "@testing-library/*"];

export default defineConfig([
  { ignores: ["dist", "node_modules"] },
  {
    files: ["**/*.{ts,tsx,js}"],
    extends: [js.configs.recommended, tseslint.configs.recommended, reactHooks.configs.flat.recommended],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    rules: {
      // A missing dependency is a stale closure: an error, not a warning to scroll past.
      "react-hooks/exhaustive-deps": "error",
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
    },
  },
  {
    files: ["src/lib/**"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          paths: REACT.filter((p) => !p.includes("*")).map((name) => ({ name, message: "src/lib is plain TypeScript, without React." })),
          patterns: [
            { group: REACT.filter((p) => p.includes("*")), message: "src/lib is plain TypeScript, without React." },
            {
              regex: "^(\\.\\./)+(hooks|components|app|pages|overlays|App)(/|$)",
              caseSensitive: true,
              message: "src/lib is the bottom layer.",
            },
          ],
        },
      ],
    },
  },
  { files: ["src/hooks/**"], rules: above("components", "app", "pages", "overlays", "App") },
  { files: ["src/components/**"], rules: above("app", "pages", "overlays", "App") },
  { files: ["src/app/**"], rules: above("pages", "overlays", "App") },
  { files: ["src/pages/**", "src/overlays/**"], rules: above("App") },
]);
