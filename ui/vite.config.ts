/// <reference types="vitest/config" />
import path from "node:path";
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The shell's asset table and the page document name these files exactly.
const MAIN_SCRIPT = "assets/index-cPnHZ5Km.js";
const STYLE_SHEET = "assets/index-B_Zh0qkj.css";
const UPLOAD_MODULE = "assets/stream-upload-o1zie0Q0.js";

// Fails the build when it would emit a script or style sheet under any other name.
function onlyFixedNames(): Plugin {
  return {
    name: "reeltwine-fixed-names",
    apply: "build",
    writeBundle(_options, bundle) {
      const expected = new Set([MAIN_SCRIPT, STYLE_SHEET, UPLOAD_MODULE]);
      const emitted = Object.keys(bundle).filter((name) => name.startsWith("assets/"));
      const stray = emitted.filter((name) => !expected.has(name));
      const missing = [...expected].filter((name) => !emitted.includes(name));
      if (stray.length || missing.length) {
        this.error(`unexpected page files: extra [${stray.join(", ")}], missing [${missing.join(", ")}]`);
      }
    },
  };
}

export default defineConfig({
  plugins: [react(), tailwindcss(), onlyFixedNames()],
  resolve: { alias: { "@": path.resolve(__dirname, "src") } },
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        entryFileNames: MAIN_SCRIPT,
        chunkFileNames: (chunk) => (chunk.name === "stream-upload" ? UPLOAD_MODULE : "assets/[name]-[hash].js"),
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith(".css")) ? STYLE_SHEET : "assets/[name]-[hash][extname]",
      },
    },
  },
  test: {
    environment: "jsdom",
    setupFiles: ["./src/test/setup.ts"],
    restoreMocks: true,
    // Whole 10 MiB files cross the fake bridge as JSON text; leave room on slow machines.
    testTimeout: 60_000,
    silent: "passed-only",
  },
});
