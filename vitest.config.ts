import { defineConfig } from "vitest/config";

// Unit tests of the pages' pure helpers; the browser tests have their own config.
export default defineConfig({
  test: {
    include: ["tests/pages/unit/**/*.test.ts"],
    environment: "node",
  },
});
