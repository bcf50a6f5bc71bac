// The pages' command table and the page tests' stand-in shell against the
// declaration the backend's table is checked against too.
import { readFileSync } from "node:fs";
import { describe, expect, test } from "vitest";
import { COMMANDS } from "../../../ui/shared/commands";
import { refusal, type CommandDeclaration } from "../refusal";

interface Declaration extends CommandDeclaration {
  refused_calls: { label: string; cmd: string; args: unknown; error: string }[];
}

const declaration = JSON.parse(
  readFileSync(new URL("../../cases/commands.json", import.meta.url), "utf8"),
) as Declaration;

test("the pages' command table is the declared one", () => {
  const table = Object.entries(COMMANDS).map(([name, { args, result }]) => ({ name, args, result }));
  expect(table).toEqual(declaration.commands);
});

describe("the stand-in shell refuses as the backend does", () => {
  test.each(declaration.refused_calls.map((call) => [call.label, call] as const))("%s", (_label, call) => {
    expect(refusal(declaration, call.cmd, call.args)).toEqual(call.error);
  });
});

// One good value of each kind, as it arrives after the JSON boundary.
const goodValue: Record<string, unknown> = {
  string: "/tv/a.mkv",
  i32: -2147483648,
  strings: ["/tv"],
  channel: { $channel: 3 },
  selections: [],
  preferences: { mark_original: true, rename_episodes: true, keep_show_name: false, originals: "trash", hard_links: "skip", sidecars: "keep", keep_runs_days: 30 },
};

test.each(declaration.commands.map((command) => [command.name, command] as const))(
  "%s with its declared arguments goes through",
  (_name, command) => {
    const args = Object.fromEntries(command.args.map(([key, kind]) => [key, goodValue[kind]]));
    expect(refusal(declaration, command.name, { ...args, unknownMember: 1 })).toBeNull();
  },
);

test("a long unknown name is cut short as the backend cuts it", () => {
  const name = "é".repeat(70);
  expect(refusal(declaration, name, {})).toEqual(`command ${"é".repeat(64)}\u2026 not found`);
});
