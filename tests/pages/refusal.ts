// How the shell refuses a command call before the command runs, worked out
// from the shared declaration (tests/cases/commands.json): the error value,
// or null when the call goes through. The page tests' stand-in shell answers
// with it, and tests/pages/unit/commands.test.ts holds it to the declared
// refusals, which the backend's own tests hold the backend to.
//
// Self-contained (no imports, no outer names): the page tests hand its
// source text to the page.

export interface CommandDeclaration {
  commands: { name: string; args: [string, string][]; result: string }[];
}

export function refusal(declaration: CommandDeclaration, cmd: string, args: unknown): string | null {
  const shortPrefix = (text: string): string => {
    const characters = Array.from(text);
    return characters.length <= 64 ? text : `${characters.slice(0, 64).join("")}\u2026`;
  };
  const describe = (value: unknown): string => {
    if (value === null) return "null";
    if (typeof value === "boolean") return `boolean \`${value}\``;
    if (typeof value === "number") return Number.isInteger(value) ? `integer \`${value}\`` : `floating point \`${value}\``;
    if (typeof value === "string") return `string ${JSON.stringify(shortPrefix(value))}`;
    return Array.isArray(value) ? "sequence" : "map";
  };
  const command = declaration.commands.find((declared) => declared.name === cmd);
  if (!command) return `command ${shortPrefix(cmd)} not found`;
  const named = typeof args === "object" && args !== null && !Array.isArray(args) ? (args as Record<string, unknown>) : {};
  for (const [key, kind] of command.args) {
    const fail = (fault: string) => `invalid args \`${key}\` for command \`${cmd}\`: ${fault}`;
    const wrongType = (found: unknown, expected: string) => fail(`invalid type: ${describe(found)}, expected ${expected}`);
    if (!(key in named)) return fail(`command ${cmd} missing required key ${key}`);
    const value = named[key];
    if (kind === "string" && typeof value !== "string") return wrongType(value, "a string");
    if (kind === "i32") {
      if (typeof value !== "number" || !Number.isInteger(value)) return wrongType(value, "i32");
      if (value < -(2 ** 31) || value > 2 ** 31 - 1) return fail(`invalid value: ${describe(value)}, expected i32`);
    }
    if (kind === "strings" || kind === "selections") {
      // A selection's own members are the backend's to check.
      if (!Array.isArray(value)) return wrongType(value, "a sequence");
      const item = kind === "strings" ? value.find((each) => typeof each !== "string") : undefined;
      if (item !== undefined) return wrongType(item, "a string");
    }
    // The record's own members too are the backend's to check.
    if (kind === "preferences" && (typeof value !== "object" || value === null || Array.isArray(value)))
      return wrongType(value, "struct Preferences");
    if (kind === "channel") {
      const channel = value as Record<string, unknown> | null;
      const isChannel =
        typeof channel === "object" && channel !== null && Object.keys(channel).length === 1 && Number.isInteger(channel.$channel) && (channel.$channel as number) >= 0;
      if (!isChannel) return wrongType(value, "a channel");
    }
  }
  return null;
}
