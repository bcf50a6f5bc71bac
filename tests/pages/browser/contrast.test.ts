// Readable in both themes: every text and every control outline against the
// backgrounds it is shown on (WCAG AA), and flags that keep their edge.
import type { Page } from "playwright-core";
import { describe, expect, test } from "vitest";
import { asRows, THREE_FILES } from "../streams-fixtures";
import { openPage, pixelsOf, useBrowser } from "./harness";

useBrowser();

type Rgba = [number, number, number, number];

const TEXT = 4.5;
const LARGE_TEXT = 3;
const OUTLINE = 3;

/**
 * A colour token on a background token. A translucent background lies over
 * `under` (the window's background unless said); `opacity` fades both into it.
 */
interface Pair {
  what: string;
  fore: string;
  back: string;
  least: number;
  under?: string;
  opacity?: number;
}

const PAIRS: Pair[] = [
  { what: "body text", fore: "text-primary", back: "bg", least: TEXT },
  { what: "text on panels: header, tooltip, picker, toast, cards", fore: "text-primary", back: "surface", least: TEXT },
  { what: "hints, labels, language codes", fore: "text-secondary", back: "bg", least: TEXT },
  { what: "header texts, tooltip keys", fore: "text-secondary", back: "surface", least: TEXT },
  { what: "flag tags, placeholder flags, a disabled button", fore: "text-secondary", back: "border", least: TEXT },
  { what: "language codes in an incomplete row", fore: "text-secondary", back: "row-warn-bg", least: TEXT },
  { what: "a cell or chip under the pointer", fore: "text-secondary", back: "drop-bg", least: TEXT },
  { what: "the drop zone while files are dragged over it", fore: "text-primary", back: "drop-bg-active", least: TEXT },
  { what: "primary buttons, Copy all", fore: "on-accent", back: "accent", least: TEXT },
  { what: "primary buttons under the pointer (88 % opaque)", fore: "on-accent", back: "accent", under: "surface", opacity: 0.88, least: TEXT },
  { what: "the toast", fore: "text-warning", back: "surface", least: TEXT },
  { what: "a title or date the file's two places disagree on", fore: "text-warning", back: "bg", least: TEXT },
  { what: "the same in an incomplete row", fore: "text-warning", back: "row-warn-bg", least: TEXT },
  { what: "a staged title or date", fore: "staged", back: "bg", least: TEXT },
  { what: "the same in an incomplete row", fore: "staged", back: "row-warn-bg", least: TEXT },
  { what: "error messages", fore: "error", back: "surface", least: TEXT },
  { what: "error titles and counts", fore: "error", back: "bg", least: TEXT },
  { what: "warning messages", fore: "warning", back: "surface", least: TEXT },
  { what: "the warning count", fore: "warning", back: "bg", least: TEXT },
  { what: "the current role in the flag picker", fore: "success", back: "surface", least: TEXT },
  { what: "the status bar", fore: "accent", back: "status-tint", least: TEXT },
  { what: "the number of files found (22 px bold)", fore: "accent", back: "bg", least: LARGE_TEXT },
  { what: "secondary buttons and role buttons on panels", fore: "control-border", back: "surface", least: OUTLINE },
  { what: "secondary buttons on the window", fore: "control-border", back: "bg", least: OUTLINE },
  { what: "focus ring, hover outline, editor underline, row toggle", fore: "accent", back: "bg", least: OUTLINE },
  { what: "the outline of the chip being edited", fore: "chip-editing", back: "bg", least: OUTLINE },
  { what: "the success tick, the current flag in the picker", fore: "success", back: "bg", least: OUTLINE },
  { what: "the underline of an invalid year", fore: "error-input", back: "bg", least: OUTLINE },
];

const blend = ([r, g, b, a]: Rgba, [r2, g2, b2]: Rgba, alpha = a): Rgba => [
  r * alpha + r2 * (1 - alpha),
  g * alpha + g2 * (1 - alpha),
  b * alpha + b2 * (1 - alpha),
  1,
];

function luminance([r, g, b]: Rgba): number {
  const linear = (channel: number): number => {
    const c = channel / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

function contrast(one: Rgba, other: Rgba): number {
  const [light, dark] = [luminance(one), luminance(other)].sort((a, b) => b - a);
  return (light! + 0.05) / (dark! + 0.05);
}

/** Every token's colour as the page's own stylesheet gives it in the scheme. */
async function tokens(page: Page, names: string[]): Promise<Record<string, Rgba>> {
  const texts = await page.evaluate((list) => {
    const probe = document.body.appendChild(document.createElement("span"));
    const root = getComputedStyle(document.documentElement);
    const colours = Object.fromEntries(
      list.map((name) => {
        if (root.getPropertyValue(`--${name}`).trim() === "") throw new Error(`no colour --${name}`);
        probe.style.color = `var(--${name})`;
        return [name, getComputedStyle(probe).color];
      }),
    );
    probe.remove();
    return colours;
  }, names);
  return Object.fromEntries(
    Object.entries(texts).map(([name, text]) => {
      const [r, g, b, a = 1] = text.match(/[\d.]+/g)!.map(Number);
      return [name, [r, g, b, a] as Rgba];
    }),
  );
}

const streams = (colorScheme: "light" | "dark"): Promise<Page> =>
  openPage(
    "streams.html",
    {
      label: "streams",
      commands: { check_vlc: { value: false }, get_probe_rows: { value: asRows(THREE_FILES) }, get_probe_failures: { value: [] } },
    },
    { colorScheme, viewport: { width: 1242, height: 620 } },
  );

describe.each(["light", "dark"] as const)("%s theme", (scheme) => {
  test("every text and control outline reads against its background", async () => {
    const page = await streams(scheme);
    const names = [...new Set(PAIRS.flatMap((pair) => [pair.fore, pair.back, pair.under ?? "bg"]))];
    const colour = await tokens(page, names);
    const short = PAIRS.flatMap(({ what, fore, back, least, under = "bg", opacity = 1 }) => {
      const base = colour[under]!;
      const background = blend(blend(colour[back]!, base), base, opacity);
      const ratio = contrast(blend(colour[fore]!, base, opacity), background);
      return ratio >= least ? [] : [`${what} (${fore} on ${back}): ${ratio.toFixed(2)} < ${least}`];
    });
    expect(short).toEqual([]);
  });

  test("every flag keeps its edge on the flag picker's panel", async () => {
    const page = await streams(scheme);
    await page.locator(".track-chip").first().click({ button: "middle" });
    const panel = page.locator(".flag-picker");
    await panel.waitFor();
    const area = (await panel.boundingBox())!;
    const shot = await pixelsOf(page, area);
    const flags = await page.$$eval(".flag-picker-item .fi", (list) =>
      list.map((flag) => ({ country: flag.className, ...flag.getBoundingClientRect().toJSON() })),
    );
    const at = (x: number, y: number): Rgba => {
      const index = (Math.round(y - area.y) * shot.width + Math.round(x - area.x)) * 4;
      return shot.data.slice(index, index + 4) as Rgba;
    };
    const blurred = flags.flatMap(({ country, left, top, right, bottom }) => {
      // the flag's outermost pixels against the panel just outside them, all round
      const pairs: [Rgba, Rgba][] = [];
      for (let x = left; x < right; x++) pairs.push([at(x, top), at(x, top - 1)], [at(x, bottom - 1), at(x, bottom)]);
      for (let y = top; y < bottom; y++) pairs.push([at(left, y), at(left - 1, y)], [at(right - 1, y), at(right, y)]);
      const weakest = Math.min(...pairs.map(([edge, outside]) => contrast(edge, outside)));
      return weakest >= 1.3 ? [] : [`${country}: ${weakest.toFixed(2)}`];
    });
    expect(flags).toHaveLength(37);
    expect(blurred).toEqual([]);
  });
});
