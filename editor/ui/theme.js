/** Light and dark appearance, and the T key that shows or hides the toolbar. */
import { isTypingTarget } from "./dom.js";

const THEME_KEY = "corvexpdf-theme";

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
    toggle.textContent = resolved === "dark" ? "Dark" : "Light";
    toggle.title = resolved === "dark" ? "Switch to Light Mode" : "Switch to Dark Mode";
  }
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
    document.body.classList.toggle("toolbar-hidden");
  });
}
