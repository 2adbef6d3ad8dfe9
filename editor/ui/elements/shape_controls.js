/**
 * The shape controls, shown just above the selected shape: border colour, fill colour, a "None"
 * toggle for each (picking a colour switches that part on again) and the stroke width. Changes go
 * straight into the record; like every control change they take no undo snapshot of their own.
 */
import { session } from "../../model/session.js";
import { DEFAULT_SHAPE_COLOR, acceptedStrokeWidth, isBar, normalizeHexColor } from "../../model/shapes.js";
import { recordOf } from "./element_views.js";

const GAP_PX = 6;
/** The panel may reach this far above its page (into the gap between pages) before it goes below. */
const OVERHANG_PX = 12;

/** @type {ReturnType<typeof buildPanel> | null} */
let controls = null;
/** @type {HTMLElement | null} the shape view the controls edit */
let current = null;
/** @type {(view: HTMLElement) => void} */
let redraw = () => {};

/**
 * @param {string} text
 * @param {HTMLElement} control
 * @returns {HTMLLabelElement}
 */
function labelled(text, control) {
  const label = document.createElement("label");
  label.className = "shape-control";
  label.append(text, control);
  return label;
}

/**
 * @param {string} id
 * @param {string} title
 * @returns {HTMLButtonElement}
 */
function noneToggle(id, title) {
  const button = document.createElement("button");
  button.type = "button";
  button.id = id;
  button.className = "shape-none-toggle";
  button.textContent = "None";
  button.title = title;
  button.setAttribute("aria-pressed", "false");
  return button;
}

function buildPanel() {
  const panel = document.createElement("div");
  panel.id = "shape-controls";
  panel.className = "element-controls shape-controls";
  panel.setAttribute("role", "toolbar");
  panel.setAttribute("aria-label", "Shape");
  panel.hidden = true;
  const border = Object.assign(document.createElement("input"), { id: "shape-border-color", type: "color" });
  border.title = "Border colour";
  const fill = Object.assign(document.createElement("input"), { id: "shape-fill-color", type: "color" });
  fill.title = "Fill colour";
  const width = Object.assign(document.createElement("input"), {
    id: "shape-stroke-width",
    type: "number",
    min: "1",
    step: "1",
  });
  width.title = "Stroke width";
  const borderNone = noneToggle("shape-border-none", "No border");
  const fillNone = noneToggle("shape-fill-none", "No fill");
  panel.append(labelled("Border", border), borderNone, labelled("Fill", fill), fillNone, labelled("Width", width));
  // Pressing a control must not count as a press on the page (which clears the selection).
  panel.addEventListener("pointerdown", (event) => event.stopPropagation());
  return { panel, border, fill, width, borderNone, fillNone };
}

/**
 * @param {HTMLButtonElement} button
 * @param {boolean} on
 */
function setPressed(button, on) {
  button.classList.toggle("active", on);
  button.setAttribute("aria-pressed", String(on));
}

/** @param {any} record */
function showValues(record) {
  if (!controls) return;
  const borderColor = normalizeHexColor(record.borderColor ?? record.color, DEFAULT_SHAPE_COLOR);
  controls.border.value = borderColor;
  controls.fill.value = normalizeHexColor(record.fillColor, borderColor);
  controls.width.value = String(record.strokeWidth ?? 2);
  setPressed(controls.borderNone, record.hasBorder === false);
  setPressed(controls.fillNone, record.hasFill !== true);
  // Lines and arrows are always drawn; their border and fill toggles mean nothing.
  const bar = isBar(record.type);
  for (const control of [controls.fill, controls.borderNone, controls.fillNone]) control.disabled = bar;
}

/**
 * Applies a change to the shape the controls edit.
 * @param {(record: any) => void} change
 */
function apply(change) {
  const record = current && recordOf(current);
  if (!current || !record) return;
  change(record);
  session.hasUnsavedChanges = true;
  showValues(record);
  redraw(current);
}

/**
 * Wires the controls once.
 * @param {(view: HTMLElement) => void} onChange draws the view again after a change
 */
export function initShapeControls(onChange) {
  redraw = onChange;
  controls = buildPanel();
  (document.getElementById("element-tool-panels") ?? document.body).append(controls.panel);
  const { border, fill, width, borderNone, fillNone } = controls;
  border.addEventListener("input", () =>
    apply((record) => Object.assign(record, { borderColor: border.value, hasBorder: true })),
  );
  fill.addEventListener("input", () =>
    apply((record) => Object.assign(record, { fillColor: fill.value, hasFill: true })),
  );
  borderNone.addEventListener("click", () => apply((record) => (record.hasBorder = record.hasBorder === false)));
  fillNone.addEventListener("click", () => apply((record) => (record.hasFill = record.hasFill !== true)));
  width.addEventListener("change", () => apply((record) => (record.strokeWidth = acceptedStrokeWidth(width.value))));
}

/**
 * Shows the controls for a shape, filled from its record, just above it (below it when there is
 * no room above).
 * @param {HTMLElement} view
 * @param {any} record
 */
export function showShapeControls(view, record) {
  if (!controls) return;
  current = view;
  showValues(record);
  controls.panel.hidden = false;
  followShapeControls(view);
}

/**
 * Keeps the shown controls beside their shape (after a move, a resize or a zoom).
 * @param {HTMLElement} view
 */
export function followShapeControls(view) {
  const page = view.parentElement;
  if (!controls || controls.panel.hidden || view !== current || !page) return;
  const { panel } = controls;
  if (panel.parentElement !== page) page.append(panel);
  const above = view.offsetTop - panel.offsetHeight - GAP_PX;
  const top = above >= -OVERHANG_PX ? above : view.offsetTop + view.offsetHeight + GAP_PX;
  panel.style.left = `${Math.max(0, view.offsetLeft)}px`;
  panel.style.top = `${top}px`;
}

export function hideShapeControls() {
  current = null;
  if (!controls) return;
  controls.panel.hidden = true;
  // Parked outside the pages, so that replacing the page views never takes the panel along.
  const parking = document.getElementById("element-tool-panels") ?? document.body;
  if (controls.panel.parentElement !== parking) parking.append(controls.panel);
}
