import { existsSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, test } from "vitest";
import {
  CODE_COUNTRIES,
  LANGUAGE_CATALOGUE,
  PRIMARY_LABELS,
  REGION_COUNTRIES,
  findLanguage,
  flagCountry,
  languageLabel,
  matchingForm,
  primaryLanguage,
  rangeTakes,
  renderFlag,
} from "../../../ui/shared/languages";

const root = fileURLToPath(new URL("../../../", import.meta.url));

// The backend's unit tests read the same cases.
const cases = JSON.parse(readFileSync(`${root}tests/cases/languages.json`, "utf8")) as {
  codes: { code: string; language: [string, string, string, string] | null }[];
  matching: { range: string; tag: string; takes: boolean }[];
};

describe("the language table", () => {
  test.each(cases.codes.map((c) => [c.code, c.language] as const))("code %j is %j", (code, language) => {
    const found = findLanguage(code);
    expect(found ? [found.tag, found.bibliographic, found.terminology, found.name] : null).toEqual(language);
  });

  test.each(cases.matching.map((c) => [c.range, c.tag, c.takes] as const))("range %j takes %j: %j", (range, tag, takes) => {
    expect(rangeTakes(matchingForm(range), matchingForm(tag))).toBe(takes);
  });

  test.each([
    ["en-US", "en"],
    ["zh-Hant-TW", "zh"],
    ["fre", "fr"],
    ["no", "nb"],
    ["xyz", "xyz"],
  ])("primary language of %j: %j", (tag, primary) => {
    expect(primaryLanguage(tag)).toBe(primary);
  });
});

describe("flag choice", () => {
  test.each<[string, string | null, string | null]>([
    ["eng", "en-GB", "gb"], // the region wins
    ["eng", "en-US", "us"], // no region entry: the code decides
    ["EN", "EN-au", "au"],
    ["fre", "fr-CA", "ca"],
    ["por", "pt-BR", "br"],
    ["zh", "zh-Hant-TW", "tw"], // a script does not hide the region
    ["zh", "zh-Hant", "cn"],
    ["id", null, "id"],
    ["nn", null, "no"],
    ["no", "no", "no"], // Norwegian by every code: the filter chip of "no" too
    ["nb", "no", "no"],
    ["nob", null, "no"],
    ["nno", null, "no"],
    ["ces", null, "cz"],
    ["GER", null, "de"],
    ["xyz", null, null],
    ["und", null, null],
    ["", null, null],
  ])("code %j, tag %j → %j", (code, tag, country) => {
    expect(flagCountry(code, tag)).toBe(country);
  });

  test.each([
    ["eng", "en-GB", `<span class="fi fi-gb"></span>`],
    ["xyz", undefined, `<span class="flag-unknown">XYZ</span>`],
    ["und", undefined, `<span class="flag-unknown">UND</span>`],
    ["x<y>z&", undefined, `<span class="flag-unknown">X&lt;Y</span>`],
  ])("renderFlag(%j, %j)", (code, tag, markup) => {
    expect(renderFlag(code, tag)).toBe(markup);
  });
});

describe("language labels", () => {
  test.each([
    ["EN", "English"],
    ["fr", "French"],
    ["fre", "FRE"],
    ["en-US", "EN-US"],
    ["ger", "GER"],
    ["nb", "Norwegian"],
    ["ar", "Arabic"],
    ["sr", "Serbian"],
    ["fil", "Filipino"],
    ["slo", "SLO"],
  ])("%s → %s", (code, label) => {
    expect(languageLabel(code)).toBe(label);
  });

  test.each(LANGUAGE_CATALOGUE.filter((row) => !row.ietf.includes("-")).map((row) => [row.ietf, row.label] as const))(
    "catalogue row %s labels its language: %s",
    (code, label) => {
      expect(languageLabel(code)).toBe(label);
    },
  );

  test("every catalogue row without a region is a primary label", () => {
    expect(PRIMARY_LABELS.size).toBe(28);
    expect(LANGUAGE_CATALOGUE).toHaveLength(37);
  });
});

test("every country the tables name has a bundled 4:3 flag", () => {
  const css = readFileSync(`${root}ui/shared/flags.css`, "utf8");
  const countries = new Set([
    ...LANGUAGE_CATALOGUE.map((row) => row.country),
    ...CODE_COUNTRIES.values(),
    ...REGION_COUNTRIES.values(),
  ]);
  for (const country of countries) {
    expect(css, country).toContain(`.fi-${country} { background-image: url("flag-icons/flags/4x3/${country}.svg"); }`);
    expect(existsSync(`${root}node_modules/flag-icons/flags/4x3/${country}.svg`), country).toBe(true);
  }
});

// The backend reads a sidecar's language from its file name by the same
// table; each language it finds there is one the pages can name.
describe("the languages of sidecar names (shared cases)", () => {
  const sidecars = JSON.parse(readFileSync(`${root}tests/cases/sidecar_names.json`, "utf8")) as {
    cases: { what: string; sidecar: { language: string | null } | null }[];
  };
  const named = sidecars.cases.filter((c) => c.sidecar?.language);
  test.each(named.map((c) => [c.what, c.sidecar!.language!] as const))("%s: %s", (_what, tag) => {
    expect(findLanguage(primaryLanguage(tag))?.tag).toBe(tag.split("-")[0]);
    expect(languageLabel(primaryLanguage(tag))).not.toBe(primaryLanguage(tag).toUpperCase());
  });
});
