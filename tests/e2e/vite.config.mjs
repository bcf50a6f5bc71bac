// Builds the end-to-end test pages; the shell serves them under __test__/.
import { readdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";

const pages = resolve(dirname(fileURLToPath(import.meta.url)), "pages");

export default defineConfig({
  root: pages,
  base: "./",
  logLevel: "warn",
  build: {
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      input: readdirSync(pages)
        .filter((file) => file.endsWith(".html"))
        .map((file) => join(pages, file)),
    },
  },
});
