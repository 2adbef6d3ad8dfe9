/**
 * Tool modes: at most one tool is active; page views carry the mode class that decides whether text
 * is selectable and how clicks are read.
 */
import { session } from "../model/session.js";
import { getPageViews } from "./dom.js";

export const MODE_CLASSES = [
  "default-mode",
  "edit-text-mode",
  "highlight-mode",
  "strikethrough-mode",
  "underline-mode",
  "no-select",
];

/** Tools that stay active until another tool is chosen, with the page mode class they apply. */
const PERSISTENT_TOOLS = {
  "default-mode": "default-mode",
  "edit-text-mode": "edit-text-mode",
  "highlight-mode": "highlight-mode",
  "strikethrough-mode": "strikethrough-mode",
  "underline-mode": "underline-mode",
  "draw-mode": "no-select",
  "comment-mode": "no-select",
  "crop-mode": "no-select",
  "box-mode": "no-select",
  "table-mode": "no-select",
};
/**
 * Tools that insert one element and leave the active tool as it is (the rectangle tools arm one
 * placement), and the find bar, which opens over any tool. Their own modules handle their buttons.
 */
const SINGLE_INSERT_TOOLS = new Set([
  "search-mode",
  "text-mode",
  "signature-mode",
  "image-mode",
  "black-box-mode",
  "rectangle-mode",
  "circle-mode",
  "line-mode",
  "arrow-mode",
]);

/** @type {string | null} */
let activeTool = null;

/** @returns {string | null} the active tool's button id */
export function getActiveTool() {
  return activeTool;
}

/**
 * The mode class of a tool when new page views are made.
 * @param {string | null} tool
 * @returns {string}
 */
export function modeClassOf(tool) {
  return tool === "default-mode" || tool === "edit-text-mode" ? tool : "no-select";
}

/** @param {string} modeClass @param {HTMLElement} view */
function setModeClass(view, modeClass) {
  view.classList.remove(...MODE_CLASSES);
  view.classList.add(modeClass);
}

/**
 * Marks the spans of a page whose ids are in whitedOutSpans as edited (painted on white). A text
 * layer built again (a deleted page restored) gives its spans new ids: a span whose text item a
 * record names takes the record's id back, so its edit still reaches the export.
 * @param {HTMLElement} view
 * @param {boolean} [resetOthers] clear the opacity of the other spans
 */
export function markEditedSpans(view, resetOthers = false) {
  const records = session.maps.whitedOutSpans[Number(view.dataset.originalPage)] ?? [];
  const edited = new Set(records.map((record) => record.id));
  const idOfItem = new Map(
    records.filter((record) => record.textItemId !== undefined).map((record) => [String(record.textItemId), record.id]),
  );
  for (const span of view.querySelectorAll(".textLayer span[data-span-id]")) {
    const element = /** @type {HTMLElement} */ (span);
    const recordId = idOfItem.get(element.dataset.textItemId ?? "");
    if (recordId !== undefined) element.dataset.spanId = recordId;
    if (edited.has(element.dataset.spanId)) {
      element.dataset.edited = "true";
      element.style.opacity = "1";
    } else if (resetOthers) {
      element.style.opacity = "";
    }
  }
}

/**
 * Applies a mode's class to every page and re-marks the edited spans.
 * @param {string} mode
 */
export function toggleTextSelection(mode) {
  const modeClass = PERSISTENT_TOOLS[mode] ?? "no-select";
  for (const view of getPageViews()) {
    setModeClass(view, modeClass);
    markEditedSpans(view, mode !== "edit-text-mode");
  }
}

/** Leaves every mode: no tool button looks active and pages take the no-select class. */
export function resetModes() {
  activeTool = null;
  for (const button of document.querySelectorAll(".tool-button.active")) {
    if (button.id === "lock-mode" && document.body.dataset.passwordProtected === "true") continue;
    if (button.id === "watermark-btn" && session.watermarkSettings.enabled) continue;
    button.classList.remove("active");
  }
  for (const view of getPageViews()) setModeClass(view, "no-select");
  // Each tool's module cancels its own state: armed placements, pickers, drawing surfaces, banners.
  document.dispatchEvent(new CustomEvent("corvexpdf-modes-reset"));
}

/**
 * Activates a tool from its button id.
 * @param {string} tool
 */
export function activateTool(tool) {
  if (SINGLE_INSERT_TOOLS.has(tool)) return;
  resetModes();
  activeTool = tool;
  document.getElementById(tool)?.classList.add("active");
  toggleTextSelection(tool);
  document.dispatchEvent(new CustomEvent("corvexpdf-tool-activated", { detail: { tool } }));
}

/**
 * After a reload: persistent tools come back, single-insert tools leave the select tool active.
 * @param {string | null} previousTool
 */
export function restoreTool(previousTool) {
  activateTool(previousTool && previousTool in PERSISTENT_TOOLS ? previousTool : "default-mode");
}
