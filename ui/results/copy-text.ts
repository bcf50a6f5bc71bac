import type { FileMessage } from "../shared/types";

/** Each entry as its path, then its message indented on the next line; entries one blank line apart. */
export function copyText(entries: FileMessage[]): string {
  return entries.map(({ path, message }) => `${path}\n  ${message}`).join("\n\n");
}
