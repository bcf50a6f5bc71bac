import { defineConfig } from "vitest/config";

// The Stream Selector in headless Chromium on generated libraries: run on demand.
export default defineConfig({
  test: {
    include: ["bench/streams/*.bench.test.ts"],
    environment: "node",
    globalSetup: ["tests/pages/browser/setup.ts"],
    testTimeout: 600_000,
    hookTimeout: 120_000,
  },
});
