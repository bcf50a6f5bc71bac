import { describe, expect, test } from "vitest";
import { errorText, escapeHtml, plural } from "../../../ui/shared/text";
import { copyText } from "../../../ui/results/copy-text";
import { gaugeOffset, gaugeText, CIRCUMFERENCE } from "../../../ui/main/gauge";

describe("escapeHtml", () => {
  test.each([
    ["plain", "plain"],
    [`<a href="x">Tom & 'Jerry'</a>`, "&lt;a href=&quot;x&quot;&gt;Tom &amp; 'Jerry'&lt;/a&gt;"],
    ["&amp; already", "&amp;amp; already"],
    ["<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"],
    ["", ""],
  ])("%j", (input, expected) => {
    expect(escapeHtml(input)).toBe(expected);
  });
});

describe("errorText", () => {
  class Odd {
    toString(): string {
      throw new Error("no text");
    }
  }
  test.each<[string, unknown, string]>([
    ["plain string", "missing argument paths", "missing argument paths"],
    ["command error", { Other: "file has no parent directory" }, "file has no parent directory"],
    ["Error object", new Error("boom"), "boom"],
    ["object with message", { message: 42 }, "42"],
    ["Other that is not text falls to message", { Other: 3, message: "m" }, "m"],
    ["bare number", 404, "404"],
    ["null", null, "null"],
    ["undefined", undefined, "undefined"],
    ["object without prototype", Object.create(null), "unknown error"],
    ["throwing toString", new Odd(), "unknown error"],
  ])("%s", (_name, error, expected) => {
    expect(errorText(error)).toBe(expected);
  });
});

test.each([
  [0, "file", "0 files"],
  [1, "file", "1 file"],
  [12, "error", "12 errors"],
])("plural(%i, %s)", (count, word, expected) => {
  expect(plural(count, word)).toBe(expected);
});

describe("gauge", () => {
  test.each([
    [0, "00%"],
    [7.9, "07%"],
    [42.7, "42%"],
    [99.99, "99%"],
    [100, "100%"],
  ])("text at %d is %s", (pct, expected) => {
    expect(gaugeText(pct)).toBe(expected);
  });

  test("offset runs from the whole circumference to zero", () => {
    expect(CIRCUMFERENCE.toFixed(3)).toBe("263.894");
    expect(gaugeOffset(0)).toBe(CIRCUMFERENCE);
    expect(gaugeOffset(100)).toBe(0);
    expect(gaugeOffset(25)).toBeCloseTo(CIRCUMFERENCE * 0.75, 9);
  });
});

describe("copyText", () => {
  test.each([
    ["nothing", [], ""],
    ["one entry", [{ path: "/a.mkv", message: "rename failed: busy" }], "/a.mkv\n  rename failed: busy"],
    [
      "two entries, a blank line apart, no final break",
      [
        { path: "/a.mkv", message: "m1" },
        { path: "", message: "Internal error" },
      ],
      "/a.mkv\n  m1\n\n\n  Internal error",
    ],
  ])("%s", (_name, entries, expected) => {
    expect(copyText(entries)).toBe(expected);
  });
});
