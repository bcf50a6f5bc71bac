import { defineConfig } from "vitest/config";

// Browser tests: the built pages in Chromium, with the shell replaced by a scripted fake.
export default defineConfig({
  test: {
    include: ["tests/pages/browser/**/*.test.ts"],
    environment: "node",
    globalSetup: ["tests/pages/browser/setup.ts"],
    fileParallelism: false,
    testTimeout: 30_000,
    hookTimeout: 60_000,
    // generous waits: the machine may be busy with other builds
    expect: { poll: { timeout: 10_000 } },
  },
});
