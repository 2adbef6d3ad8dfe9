/**
 * The program's keyboard shortcuts: Ctrl/Cmd+O opens files, +S downloads, +P prints, +F opens the
 * find bar (or returns to its field), +H opens it with its replace field focused and, in the
 * desktop program, +W closes the document. The others run what their buttons run.
 * They work while typing in a field too, as they do in other programs; in a browser, Ctrl+W belongs
 * to the browser, and Ctrl+Q is taken by the desktop program's window before the page sees it.
 */
import { session } from "../model/session.js";
import { openFindBar, openReplaceBar } from "../text/find_bar.js";
import { startNewFile } from "./editor_session.js";
import { chooseFilesToOpen } from "./start_screen.js";

/**
 * @typedef {object} Shortcut
 * @property {string} letter the key, lower case
 * @property {boolean} [desktopOnly] left to the browser outside the desktop program
 * @property {() => void} run
 */

/**
 * Clicks a toolbar button when it is enabled, so the shortcut runs exactly the button's flow.
 * @param {string} id
 */
function pressButton(id) {
  const button = /** @type {HTMLButtonElement | null} */ (document.getElementById(id));
  if (button && !button.disabled) button.click();
}

/** @type {Shortcut[]} */
export const SHORTCUTS = [
  { letter: "o", run: () => void chooseFilesToOpen() },
  { letter: "s", run: () => pressButton("download-btn") },
  { letter: "p", run: () => pressButton("print-btn") },
  { letter: "f", run: openFindBar },
  { letter: "h", run: openReplaceBar },
  { letter: "w", desktopOnly: true, run: () => session.currentPdf && startNewFile() },
];

/**
 * The letter of a Ctrl/Cmd shortcut, read from the physical key when the layout types no Latin
 * letter there.
 * @param {KeyboardEvent} event
 * @returns {string | null}
 */
export function shortcutLetter(event) {
  if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey) return null;
  if (/^[a-z]$/i.test(event.key)) return event.key.toLowerCase();
  const physical = /^Key([A-Z])$/.exec(event.code ?? "");
  return physical ? physical[1].toLowerCase() : null;
}

/** @returns {boolean} whether a long step holds the window (its own overlay is shown) */
function windowIsBusy() {
  return ["busy-overlay", "loading-overlay"].some((id) => {
    const overlay = document.getElementById(id);
    return overlay !== null && !overlay.hidden;
  });
}

/**
 * @param {KeyboardEvent} event
 * @param {{isDesktop: boolean}} environment
 */
function onKeyDown(event, { isDesktop }) {
  const letter = shortcutLetter(event);
  const shortcut = SHORTCUTS.find((candidate) => candidate.letter === letter);
  if (!shortcut || (shortcut.desktopOnly && !isDesktop)) return;
  // The browser's own action (saving or printing the editor page, its find bar) never runs.
  event.preventDefault();
  if (event.repeat || windowIsBusy()) return;
  shortcut.run();
}

/** Listens for the shortcuts on the whole page. */
export function initShortcuts() {
  const environment = { isDesktop: Boolean(window.isDesktopApp) };
  document.addEventListener("keydown", (event) => onKeyDown(event, environment));
}
