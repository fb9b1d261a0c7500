import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { resolve } from "node:path";

// The bridge client and the design tokens are shared by both pages, so they
// travel in one module of their own that each page loads before its script.
function sharedChunk(id: string): string | undefined {
  if (id.includes("/src/shell/") || id.includes("/src/styles/tokens.css") || id.includes("modulepreload-polyfill")) {
    return "tokens";
  }
  // The media toolkit, which encodes and writes the MP4 of exports and share
  // copies: its own chunk, fetched with the editor. It imports nothing of
  // ours, so naming it pulls no shared module out of the main page.
  if (id.includes("/node_modules/mediabunny/")) return "export";
  return undefined;
}

export default defineConfig({
  plugins: [react()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    cssCodeSplit: true,
    assetsInlineLimit: 0,
    rollupOptions: {
      input: {
        main: resolve(import.meta.dirname, "index.html"),
        overlay: resolve(import.meta.dirname, "overlay.html"),
      },
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
        manualChunks: sharedChunk,
      },
    },
  },
  test: {
    projects: [
      {
        extends: true,
        // Day boundaries are local: the logic tests run in a zone with daylight-saving changes.
        // Generous limits: the suites share a busy machine.
        test: { name: "unit", include: ["tests/**/*.test.{ts,tsx}"], environment: "node", setupFiles: ["tests/setup.ts"], env: { TZ: "Europe/Madrid" }, testTimeout: 30000, hookTimeout: 60000 },
      },
      {
        extends: true,
        // A condition polled for gets 15 s (the default, 1 s, is tight on a busy machine); a passing poll returns at once.
        test: { name: "e2e", include: ["e2e/**/*.test.ts"], environment: "node", testTimeout: 90000, hookTimeout: 60000, fileParallelism: false, expect: { poll: { timeout: 15000 } } },
      },
      {
        // Figures only; run by bench/web_grid.sh, never by the test suites.
        extends: true,
        test: { name: "bench", include: ["bench/**/*.bench.ts"], environment: "node", testTimeout: 1800000, hookTimeout: 60000 },
      },
    ],
  },
});
