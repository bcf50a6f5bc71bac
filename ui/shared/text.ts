// Small text rules shared by every page.

/** Escapes text for markup, both as content and inside a quoted attribute. */
export function escapeHtml(text: string): string {
  return text
    .replaceAll("&", "&amp;")
    .replaceAll("<", "&lt;")
    .replaceAll(">", "&gt;")
    .replaceAll('"', "&quot;");
}

/** Turns whatever a failed command or promise delivered into a message. Never throws. */
export function errorText(error: unknown): string {
  try {
    if (error instanceof Error) return error.message;
    if (typeof error === "string") return error;
    if (typeof error === "object" && error !== null) {
      const record = error as Record<string, unknown>;
      if (typeof record.Other === "string") return record.Other;
      if ("message" in record) return String(record.message);
    }
    return String(error);
  } catch {
    return "unknown error"; // e.g. an object without a prototype
  }
}

/** True for a whole text like S01E02 or s1e10, or one of several episodes: S01E04E05, S01E04-E05. */
export function isEpisodeStem(text: string): boolean {
  return /^s[0-9]+e[0-9]+(-?e[0-9]+)*$/i.test(text);
}

/** "1 file", "3 files". */
export function plural(count: number, word: string): string {
  return `${count} ${word}${count === 1 ? "" : "s"}`;
}
