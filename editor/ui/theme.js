/**
 * Light and dark appearance, and the T key that shows or hides the toolbar. The theme button names
 * the theme it switches to; a hidden toolbar leaves a short hint that says how to bring it back.
 */
import { isTypingTarget } from "./dom.js";

const THEME_KEY = "corvexpdf-theme";
export const TOOLBAR_HINT_TEXT = "Press T to show the toolbar";
/** How long the hint stays before it fades, and how long the fade takes. */
export const TOOLBAR_HINT_MS = 4000;
const HINT_FADE_MS = 600;

/** @returns {string | null} */
function storedTheme() {
  try {
    return localStorage.getItem(THEME_KEY);
  } catch {
    return null;
  }
}

/** @param {string} theme "light", anything else means dark */
export function applyTheme(theme) {
  const resolved = theme === "light" ? "light" : "dark";
  document.documentElement.dataset.theme = resolved;
  try {
    localStorage.setItem(THEME_KEY, resolved);
  } catch {
    // Storage may be unavailable; the theme still applies for this session.
  }
  const toggle = document.getElementById("theme-toggle");
  if (toggle) {
    toggle.textContent = resolved === "dark" ? "Light" : "Dark";
    toggle.title = resolved === "dark" ? "Switch to Light Mode" : "Switch to Dark Mode";
  }
}

/** @returns {HTMLButtonElement} the hint, made on first use */
function toolbarHint() {
  let hint = /** @type {HTMLButtonElement | null} */ (document.getElementById("toolbar-hint"));
  if (hint) return hint;
  hint = document.createElement("button");
  hint.id = "toolbar-hint";
  hint.type = "button";
  hint.className = "toolbar-hint";
  hint.textContent = TOOLBAR_HINT_TEXT;
  hint.hidden = true;
  hint.addEventListener("click", () => setToolbarHidden(false));
  document.body.append(hint);
  return hint;
}

/** @type {ReturnType<typeof setTimeout>[]} */
let hintTimers = [];

/** @param {boolean} visible */
function showToolbarHint(visible) {
  for (const timer of hintTimers) clearTimeout(timer);
  hintTimers = [];
  const hint = toolbarHint();
  hint.classList.remove("fading");
  hint.hidden = !visible;
  if (!visible) return;
  hintTimers = [
    setTimeout(() => hint.classList.add("fading"), TOOLBAR_HINT_MS),
    setTimeout(() => (hint.hidden = true), TOOLBAR_HINT_MS + HINT_FADE_MS),
  ];
}

/** @param {boolean} hidden */
export function setToolbarHidden(hidden) {
  document.body.classList.toggle("toolbar-hidden", hidden);
  showToolbarHint(hidden);
}

/** Applies the stored theme (light when none) and wires the toggle and the T key. */
export function initTheme() {
  applyTheme(storedTheme() ?? "light");
  document.getElementById("theme-toggle")?.addEventListener("click", () => {
    applyTheme(document.documentElement.dataset.theme === "light" ? "dark" : "light");
  });
  document.addEventListener("keydown", (event) => {
    if (event.key !== "t" && event.key !== "T") return;
    if (event.ctrlKey || event.metaKey || event.altKey || isTypingTarget(event.target)) return;
    setToolbarHidden(!document.body.classList.contains("toolbar-hidden"));
  });
}
