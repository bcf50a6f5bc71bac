// Inline editors of the table: a file's title and date, and the file's name.

import { invoke } from "../shared/bridge";
import { errorText } from "../shared/text";
import { adoptableValue, dateRefusal, metaDisplay, metaState, type MetaField } from "./meta";
import { baseName, renameStem, shownName, stageDate, stageTitle, tracksOfType, type StreamsState } from "./state";
import { chipOf, redrawMetaCell, refreshChip, refreshClashes, refreshRemux, type TableElements } from "./table";
import { showToast } from "./toast";

interface Editor {
  /** Called with the trimmed text on Enter; false keeps the editor open. */
  commit(text: string, input: HTMLInputElement): boolean | void;
  cancel(): void;
}

/** Puts a text field in the cell; Enter commits, Escape or leaving it cancels. */
function openEditor(cell: HTMLElement, text: string, editor: Editor, maxLength?: number): void {
  const input = document.createElement("input");
  input.className = "meta-input";
  input.value = text;
  input.spellcheck = false;
  if (maxLength) input.maxLength = maxLength;
  cell.replaceChildren(input);
  input.focus();
  input.select();

  let done = false;
  input.addEventListener("keydown", (event) => {
    event.stopPropagation(); // the table's keys are not for the editor
    if (event.key !== "Enter" && event.key !== "Escape") return;
    event.preventDefault();
    if (done) return;
    done = true; // before anything is sent: a blur meanwhile cancels nothing
    if (event.key === "Escape") editor.cancel();
    else if (editor.commit(input.value.trim(), input) === false) return void (done = false);
    cell.focus();
  });
  input.addEventListener("blur", () => {
    if (done) return;
    done = true;
    editor.cancel();
  });
}

const hasEditor = (cell: HTMLElement): boolean => cell.querySelector(".meta-input") !== null;

/** The longest text a date cell takes: "1986-05-17". */
const DATE_LENGTH = 10;

/** The editor stays open, underlined red, its text selected again, and says why. */
function refuse(input: HTMLInputElement, why: string): void {
  input.classList.add("meta-input--error");
  input.setAttribute("aria-invalid", "true");
  input.title = why;
  input.select();
  showToast(why);
}

// ---- title and date ----

/** The text an editor starts with: the staged text, else the single value the file holds. */
function initialText(state: StreamsState, fileIndex: number, field: MetaField): string {
  const staged = (field === "title" ? state.stagedTitles : state.stagedDates).get(fileIndex);
  if (staged !== undefined) return staged;
  const { state: agreement, value } = metaState(state.files[fileIndex]!, field);
  const usable = field === "title" ? ["ok", "mismatch", "fragmented"] : ["ok", "mismatch"];
  return usable.includes(agreement) ? value : "";
}

function stage(state: StreamsState, fileIndex: number, field: MetaField, text: string): void {
  if (field === "title") stageTitle(state, fileIndex, text);
  else stageDate(state, fileIndex, text);
}

export function editMeta(state: StreamsState, cell: HTMLElement): void {
  const fileIndex = Number(cell.dataset.fileIdx);
  const field = cell.dataset.metaField as MetaField;
  if (!state.files[fileIndex]?.metadata_editable || hasEditor(cell)) return;
  openEditor(
    cell,
    initialText(state, fileIndex, field),
    {
      commit(text, input) {
        const refusal = field === "date" ? dateRefusal(text) : null;
        if (refusal !== null) {
          refuse(input, `Date: ${refusal}`);
          return false;
        }
        stage(state, fileIndex, field, text);
        redrawMetaCell(state, cell);
      },
      cancel: () => redrawMetaCell(state, cell),
    },
    field === "date" ? DATE_LENGTH : undefined,
  );
}

/** Right-click on a warning-coloured cell: stage the one value the file holds. */
export function adoptMeta(state: StreamsState, cell: HTMLElement): void {
  const fileIndex = Number(cell.dataset.fileIdx);
  const field = cell.dataset.metaField as MetaField;
  const file = state.files[fileIndex];
  if (!file?.metadata_editable || hasEditor(cell)) return;
  if (metaDisplay(state, fileIndex, field).colour !== "cell-meta-mismatch") return;
  const value = adoptableValue(file, field);
  if (value !== null) stage(state, fileIndex, field, value);
  redrawMetaCell(state, cell);
}

// ---- file name ----

/** Names the file, as the table may hold many; the backend's message already begins "rename failed: ". */
const renameFailure = (name: string, error: unknown): string =>
  `Renaming ${name} failed: ${errorText(error).replace(/^rename failed: /i, "")}`;

/**
 * Renames the file on disk at once. The commit counts as done before the
 * command is sent: leaving the field meanwhile cancels nothing, and a second
 * Enter sends nothing.
 */
export function renameFile(state: StreamsState, elements: TableElements, cell: HTMLElement): void {
  const fileIndex = Number(cell.dataset.fileIdx);
  const file = state.files[fileIndex];
  if (!file || hasEditor(cell)) return;
  const showName = (): void => {
    cell.textContent = shownName(state, file);
  };
  openEditor(cell, renameStem(file.path, state.separators), {
    commit(text) {
      if (text === "") return showName();
      const oldPath = file.path;
      invoke("rename_file", { oldPath, newStem: text })
        .then(({ path, episode_name }) => {
          file.path = path;
          file.episode_name = episode_name;
          for (const track of file.tracks) {
            const chip = chipOf(elements, fileIndex, track.id);
            if (chip) chip.dataset.inputPath = path;
          }
          // the episode name is the title of last resort: video names may now be right or wrong
          for (const track of tracksOfType(file, "video")) refreshChip(state, elements, fileIndex, track);
          refreshRemux(state, elements, fileIndex);
          refreshClashes(state, elements);
        })
        .catch((error: unknown) => showToast(renameFailure(baseName(oldPath, state.separators), error)))
        .finally(showName);
    },
    cancel: showName,
  });
}
