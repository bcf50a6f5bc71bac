// The language catalogue, flags and labels, over the tables the backend
// writes (language-table.ts, from backend/probe/language_catalogue.json and ICU).

import { CATALOGUE_ROWS, CODE_FLAG_ROWS, LANGUAGE_ROWS, REGION_FLAG_ROWS, SAME_LANGUAGE_ROWS } from "./language-table";
import { escapeHtml } from "./text";

export interface CatalogueEntry {
  ietf: string;
  country: string;
  label: string;
}

/** In picker order, six to a line. */
export const LANGUAGE_CATALOGUE: readonly CatalogueEntry[] = CATALOGUE_ROWS.map(([ietf, country, label]) => ({
  ietf,
  country,
  label,
}));

/** Labels of the primary languages: the catalogue rows without a region. */
export const PRIMARY_LABELS: ReadonlyMap<string, string> = new Map(
  LANGUAGE_CATALOGUE.filter((row) => !row.ietf.includes("-")).map((row) => [row.ietf, row.label]),
);

/** Two-letter codes the catalogue knows under another code: Norwegian is "nb" there, also when written "no" or "nn". */
const SAME_LANGUAGE: ReadonlyMap<string, string> = new Map(SAME_LANGUAGE_ROWS);

/** A language of the backend's table: its tag code ("fr", "fil"), ISO 639-2/B and /T codes, English name. */
export interface Language {
  tag: string;
  bibliographic: string;
  terminology: string;
  name: string;
}

const LANGUAGES_BY_CODE: ReadonlyMap<string, Language> = new Map(
  LANGUAGE_ROWS.flatMap(([tag, bibliographic, terminology, name]) => {
    const language = { tag, bibliographic, terminology, name };
    return [tag, bibliographic, terminology].map((code) => [code, language] as const);
  }),
);

/** The language whose tag code, B or T code is `code`, in any letter case; undefined for "und" and unknown codes. */
export const findLanguage = (code: string): Language | undefined => LANGUAGES_BY_CODE.get(code.toLowerCase());

/** A tag in lower case with its language by its tag code, as tags are compared: "fre-CA" → "fr-ca", "no" → "nb". */
export function matchingForm(tag: string): string {
  const lower = tag.toLowerCase();
  const primary = lower.split("-")[0]!;
  const code = findLanguage(primary)?.tag ?? primary;
  return (SAME_LANGUAGE.get(code) ?? code) + lower.slice(primary.length);
}

/** Whether the range takes the tag (both in matching form): the same tag, or one with more subtags ("zh-hant" takes "zh-hant-tw"). */
export const rangeTakes = (range: string, tag: string): boolean =>
  range !== "" && tag.startsWith(range) && (tag.length === range.length || tag[range.length] === "-");

/** A tag's language without its region or script, lower case, by the code the catalogue knows it by: "en-US" → "en", "no" → "nb", "fre" → "fr". */
export const primaryLanguage = (tag: string): string => matchingForm(tag).split("-")[0]!;

/** The catalogue row of a tag (case counts), or of the language it names under another code. */
export function catalogueRow(tag: string): CatalogueEntry | undefined {
  const ietf = SAME_LANGUAGE.get(tag) ?? tag;
  return LANGUAGE_CATALOGUE.find((row) => row.ietf === ietf);
}

/** Lower-case language code (two or three letters) to flag country. */
export const CODE_COUNTRIES: ReadonlyMap<string, string> = new Map(CODE_FLAG_ROWS);

/** Lower-case full tag with a region to flag country; wins over the code. */
export const REGION_COUNTRIES: ReadonlyMap<string, string> = new Map(REGION_FLAG_ROWS);

/** A tag without its script subtag: "zh-Hant-TW" → "zh-tw", so the region still names the flag. */
const withoutScript = (tag: string): string => tag.toLowerCase().replace(/^([a-z]{2,3})-[a-z]{4}(?=-|$)/, "$1");

/** The flag country for a code and optional full tag, or null when there is none. */
export function flagCountry(code: string, tag?: string | null): string | null {
  const byRegion = tag ? REGION_COUNTRIES.get(tag.toLowerCase()) ?? REGION_COUNTRIES.get(withoutScript(tag)) : undefined;
  return byRegion ?? CODE_COUNTRIES.get(code.toLowerCase()) ?? null;
}

/** Flag box markup; codes without a country get a grey box with the code's first letters. */
export function renderFlag(code: string, tag?: string | null): string {
  const country = flagCountry(code, tag);
  if (country) return `<span class="fi fi-${country}"></span>`;
  return `<span class="flag-unknown">${escapeHtml(code.slice(0, 3).toUpperCase())}</span>`;
}

/** English name of a language by its tag code (the catalogue's label where it has one), or the code in upper case: "fre" stays a code. */
export function languageLabel(code: string): string {
  const lower = code.toLowerCase();
  const catalogued = PRIMARY_LABELS.get(SAME_LANGUAGE.get(lower) ?? lower);
  if (catalogued) return catalogued;
  const language = findLanguage(lower);
  return language && language.tag === lower && language.name ? language.name : code.toUpperCase();
}
