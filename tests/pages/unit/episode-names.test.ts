// The cases the backend runs too (tests/cases/episode_names.json): which
// names are episode names, and the show's name a rename keeps.
import { readFileSync } from "node:fs";
import { describe, expect, test } from "vitest";
import { isEpisodeStem } from "../../../ui/shared/text";
import { showName } from "../../../ui/streams/state";

const table = JSON.parse(readFileSync(new URL("../../cases/episode_names.json", import.meta.url), "utf8")) as {
  episode_name: { stem: string; episode_name: string; episode: boolean }[];
  episode_stem: { text: string; episode: boolean }[];
  show_name: { stem: string; show_name: string }[];
};

describe("isEpisodeStem", () => {
  test.each(table.episode_stem.map((c) => [c.text, c.episode] as const))("%j → %s", (text, expected) => {
    expect(isEpisodeStem(text)).toBe(expected);
  });
  // the names the backend gives: the pages rename after each one that is an episode's
  test.each(table.episode_name.map((c) => [c.episode_name, c.episode] as const))("name %j → %s", (name, expected) => {
    expect(isEpisodeStem(name)).toBe(expected);
  });
});

test.each(table.show_name.map((c) => [c.stem, c.show_name] as const))("show name of %j is %j", (stem, expected) => {
  expect(showName(stem)).toBe(expected);
});
