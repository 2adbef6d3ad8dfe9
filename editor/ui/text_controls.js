/**
 * The text controls: family, size, colour, bold, italic and underline of the selected text box,
 * shown just above it. They also hold the style the next text box starts with.
 */
import { TEXT_CONTROL_FAMILIES } from "../model/font_manifest.js";
import { acceptedFontSize, shownFontSize, textControlsPlacement } from "../model/text_boxes.js";

const GAP_PX = 6;
/** The panel may reach this far above its page (into the gap between pages) before it goes below. */
const OVERHANG_PX = 12;

/** @typedef {import("../model/text_boxes.js").TextStyle} TextStyle */

/** @type {TextStyle} */
let style = {
  fontSize: 16,
  fontFamily: "helvetica",
  color: "#000000",
  fontWeight: "normal",
  fontStyle: "normal",
  textDecoration: "none",
};
/** @type {(change: Partial<TextStyle>) => void} */
let onStyleChange = () => {};

/** @type {ReturnType<typeof findControls> | null} kept: the panel travels between pages */
let elements = null;

function findControls() {
  return {
    panel: /** @type {HTMLElement} */ (document.getElementById("text-controls")),
    family: /** @type {HTMLSelectElement} */ (document.getElementById("font-family")),
    size: /** @type {HTMLInputElement} */ (document.getElementById("font-size")),
    color: /** @type {HTMLInputElement} */ (document.getElementById("text-color")),
    bold: /** @type {HTMLButtonElement} */ (document.getElementById("bold-btn")),
    italic: /** @type {HTMLButtonElement} */ (document.getElementById("italic-btn")),
    underline: /** @type {HTMLButtonElement} */ (document.getElementById("underline-btn")),
  };
}

function controls() {
  elements ??= findControls();
  return elements;
}

/** @param {HTMLButtonElement} button @param {boolean} on */
function setPressed(button, on) {
  button.classList.toggle("active", on);
  button.setAttribute("aria-pressed", String(on));
}

/** Shows the style's values in the controls. */
function showStyle() {
  const { family, size, color, bold, italic, underline } = controls();
  family.value = style.fontFamily;
  size.value = String(shownFontSize(style.fontSize));
  // A colour control only takes #rrggbb; boxes from existing-text editing may carry rgb().
  if (/^#[0-9a-f]{6}$/i.test(style.color)) color.value = style.color.toLowerCase();
  setPressed(bold, style.fontWeight === "bold");
  setPressed(italic, style.fontStyle === "italic");
  setPressed(underline, style.textDecoration === "underline");
}

/** @param {Partial<TextStyle>} change */
function change(change) {
  style = { ...style, ...change };
  showStyle();
  onStyleChange(change);
}

/**
 * Wires the controls once.
 * @param {(change: Partial<TextStyle>) => void} onChange called with each change the user makes
 */
export function initTextControls(onChange) {
  onStyleChange = onChange;
  const { panel, family, size, color, bold, italic, underline } = controls();
  family.replaceChildren(
    ...TEXT_CONTROL_FAMILIES.map(([key, label]) => {
      const option = document.createElement("option");
      option.value = key;
      option.textContent = label;
      return option;
    }),
  );
  family.addEventListener("change", () => change({ fontFamily: family.value }));
  size.addEventListener("change", () => {
    const accepted = acceptedFontSize(size.value);
    if (accepted === null) showStyle();
    else change({ fontSize: accepted });
  });
  color.addEventListener("input", () => change({ color: color.value }));
  bold.addEventListener("click", () => change({ fontWeight: style.fontWeight === "bold" ? "normal" : "bold" }));
  italic.addEventListener("click", () => change({ fontStyle: style.fontStyle === "italic" ? "normal" : "italic" }));
  underline.addEventListener("click", () =>
    change({ textDecoration: style.textDecoration === "underline" ? "none" : "underline" }),
  );
  // Pressing a control must not count as a press on the page (which clears the selection).
  panel.addEventListener("pointerdown", (event) => event.stopPropagation());
  showStyle();
}

/** @returns {TextStyle} the controls' current style */
export function currentTextStyle() {
  return { ...style };
}

/**
 * Sets the controls without reporting a change (the Text tool's reset, a selected box's values).
 * @param {Partial<TextStyle>} values
 */
export function setTextControls(values) {
  style = { ...style, ...values };
  showStyle();
}

/**
 * The outline of a box on its page as it shows, turned and with its handles: the bounding
 * rectangle of them all, in pixels relative to the page.
 * @param {HTMLElement} view
 * @param {HTMLElement} page
 */
function outlineOnPage(view, page) {
  const frame = page.getBoundingClientRect();
  const parts = [
    view,
    ...view.querySelectorAll(":scope > .resize-handle, :scope > .rotate-handle, :scope > .element-delete"),
  ];
  const rects = parts.map((part) => part.getBoundingClientRect()).filter((rect) => rect.width > 0 || rect.height > 0);
  return {
    left: Math.min(...rects.map((rect) => rect.left)) - frame.left,
    top: Math.min(...rects.map((rect) => rect.top)) - frame.top,
    right: Math.max(...rects.map((rect) => rect.right)) - frame.left,
    bottom: Math.max(...rects.map((rect) => rect.bottom)) - frame.top,
  };
}

/**
 * Shows the controls above a text box view, clear of it however it is turned (below it when there
 * is no room above).
 * @param {HTMLElement} view
 */
export function showTextControls(view) {
  const { panel } = controls();
  const page = view.parentElement;
  if (!page) return;
  if (panel.parentElement !== page) page.append(panel);
  panel.hidden = false;
  const { left, top } = textControlsPlacement(
    outlineOnPage(view, page),
    { width: panel.offsetWidth, height: panel.offsetHeight },
    { width: page.clientWidth, height: page.clientHeight },
    { gap: GAP_PX, overhang: OVERHANG_PX },
  );
  panel.style.left = `${left}px`;
  panel.style.top = `${top}px`;
}

export function hideTextControls() {
  const { panel } = controls();
  panel.hidden = true;
  // Parked outside the pages, so that replacing the page views never takes the panel along.
  if (panel.parentElement !== document.body) document.body.append(panel);
}
