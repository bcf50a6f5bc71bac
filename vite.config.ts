import { readdirSync } from "node:fs";
import { basename, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vite";

const here = dirname(fileURLToPath(import.meta.url));
const uiRoot = resolve(here, "ui");

/** Every page: an .html file in a folder of ui/ (ui/main/index.html, ui/results/summary.html, …). */
function pageEntries(): string[] {
  return readdirSync(uiRoot, { withFileTypes: true })
    .filter((entry) => entry.isDirectory() && entry.name !== "dist")
    .flatMap((folder) =>
      readdirSync(join(uiRoot, folder.name))
        .filter((file) => file.endsWith(".html"))
        .map((file) => join(uiRoot, folder.name, file)),
    );
}

/**
 * The shell serves every page from one folder, the main page as index.html:
 * main/index.html → index.html, results/summary.html → summary.html,
 * streams/index.html → streams.html. Asset links move up with the page.
 */
function flatPages(): Plugin {
  return {
    name: "tarnwick-flat-pages",
    enforce: "post",
    generateBundle(_options, bundle) {
      for (const asset of Object.values(bundle)) {
        if (asset.type !== "asset" || !asset.fileName.endsWith(".html")) continue;
        const folder = dirname(asset.fileName);
        const name = basename(asset.fileName);
        const flat = folder === "main" ? name : name === "index.html" ? `${folder}.html` : name;
        asset.fileName = flat;
        asset.source = String(asset.source).replaceAll(/(src|href)="\.\.\//g, '$1="./');
      }
    },
  };
}

export default defineConfig({
  root: uiRoot,
  base: "./",
  resolve: {
    alias: [{ find: /^flag-icons\//, replacement: `${resolve(here, "node_modules/flag-icons")}/` }],
  },
  plugins: [flatPages()],
  build: {
    outDir: resolve(uiRoot, "dist"),
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    rolldownOptions: { input: pageEntries() },
  },
});
