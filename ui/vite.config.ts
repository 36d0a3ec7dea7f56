import { defineConfig } from "vitest/config";
import type { Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { readFileSync } from "node:fs";

const pkg = JSON.parse(readFileSync(new URL("./package.json", import.meta.url), "utf8")) as { version: string };
// The native build hands down its version (CMakeLists.txt, which also holds package.json to it);
// package.json's is the same and serves a front end built on its own.
const version = process.env.PEBBLENOOK_VERSION || pkg.version;

// The first script imports the rest of the front end once the language is known; the page asks for
// that chunk at once, so it arrives while the first script runs instead of after it.
function preloadMain(): Plugin {
  return {
    name: "preload-main",
    transformIndexHtml: {
      order: "post",
      handler(_html, ctx) {
        const main = Object.values(ctx.bundle ?? {}).find(
          (c) => c.type === "chunk" && c.moduleIds.some((id) => id.endsWith("/src/main.tsx")),
        );
        return main
          ? [{ tag: "link", attrs: { rel: "modulepreload", crossorigin: true, href: `/${main.fileName}` }, injectTo: "head" }]
          : [];
      },
    },
  };
}

export default defineConfig({
  plugins: [react(), tailwindcss(), preloadMain()],
  define: {
    __APP_VERSION__: JSON.stringify(version),
  },
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    // The shell serves every file from memory; inlining fonts or pictures as data URLs would only
    // bloat the stylesheet.
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 2000,
  },
  server: { port: 1420, strictPort: true },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    setupFiles: ["src/test/setup.ts"],
    testTimeout: 30_000,
    globals: false,
  },
});
