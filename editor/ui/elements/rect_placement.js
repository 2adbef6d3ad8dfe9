/**
 * Armed rectangle placement, shared by the Redact tool and the shape tools: arming shows a banner;
 * the next press on a page either drags out a rectangle (with a preview) or, released in place,
 * counts as a click; the tool then places its element and the select tool comes back. Escape, the
 * banner's Cancel and leaving the modes disarm it.
 */
import {
  PLACEMENT_CLICK_SWALLOW_MS,
  PLACEMENT_LABELS,
  clampToPage,
  isPlacementDrag,
  placementBannerText,
  spannedRect,
} from "../../model/shapes.js";
import { pageContainer } from "../dom.js";
import { activateTool, resetModes } from "../modes.js";
import { follow } from "./gestures.js";

/**
 * @typedef {object} Placement where the user placed, screen pixels relative to the page view
 * @property {HTMLElement} pageView
 * @property {{left: number, top: number, width: number, height: number} | null} rect the dragged
 *   rectangle, null for a click
 * @property {{x: number, y: number}} point the release point (a click's point)
 * @property {{x: number, y: number}} press the press point
 */

/** @type {Map<string, (placement: Placement) => void>} */
const tools = new Map();

/** @type {{tool: string, stop: AbortController} | null} */
let armed = null;

/**
 * Tells the placement what a tool does with a placement.
 * @param {string} tool the tool button's id
 * @param {(placement: Placement) => void} place
 */
export function registerPlacementTool(tool, place) {
  tools.set(tool, place);
}

/**
 * A placement banner (the look every placing tool shares): a text and a Cancel button, hidden
 * until shown, in the element tool panels.
 * @param {string} id
 * @param {() => void} onCancel
 * @returns {HTMLElement}
 */
export function createPlacementBanner(id, onCancel) {
  const element = document.createElement("div");
  element.id = id;
  element.className = "placement-banner";
  element.setAttribute("role", "status");
  element.hidden = true;
  const text = document.createElement("span");
  text.className = "placement-banner-text";
  const cancel = document.createElement("button");
  cancel.type = "button";
  cancel.className = "placement-banner-cancel";
  cancel.textContent = "Cancel";
  cancel.addEventListener("click", onCancel);
  element.append(text, cancel);
  (document.getElementById("element-tool-panels") ?? document.body).append(element);
  return element;
}

/** @returns {HTMLElement} the rectangle placement's banner, made once */
function banner() {
  return (
    document.getElementById("rect-placement-banner") ??
    createPlacementBanner("rect-placement-banner", () => {
      cancelRectPlacement();
      activateTool("default-mode");
    })
  );
}

/** Disarms the placement: banner, preview and listeners go; the tool button loses its look. */
export function cancelRectPlacement() {
  if (!armed) return;
  const { tool, stop } = armed;
  armed = null;
  stop.abort();
  document.body.classList.remove("placing");
  document.getElementById(tool)?.classList.remove("active");
  banner().hidden = true;
  for (const preview of document.querySelectorAll(".rect-placement-preview")) preview.remove();
}

/**
 * Arms the placement of a tool: every mode is left, the tool's button looks active and the banner
 * tells what a drag or a click does.
 * @param {string} tool the tool button's id, registered with registerPlacementTool
 */
export function startRectPlacement(tool) {
  if (!tools.has(tool)) throw new Error(`no placement for ${tool}`);
  resetModes();
  cancelRectPlacement();
  const stop = new AbortController();
  armed = { tool, stop };
  document.getElementById(tool)?.classList.add("active");
  document.body.classList.add("placing");
  const element = banner();
  /** @type {HTMLElement} */ (element.querySelector(".placement-banner-text")).textContent = placementBannerText(
    PLACEMENT_LABELS[tool] ?? "",
  );
  element.hidden = false;
  pageContainer().addEventListener("pointerdown", (event) => onPress(tool, event), { signal: stop.signal });
  document.addEventListener(
    "keydown",
    (event) => {
      if (event.key !== "Escape") return;
      cancelRectPlacement();
      activateTool("default-mode");
    },
    { signal: stop.signal },
  );
}

/**
 * @param {EventTarget | null} target
 * @returns {HTMLElement | null} the page pressed on, unless the press is on an element, a handle,
 *   a delete button or a panel shown on the page
 */
function pagePressedOn(target) {
  if (!(target instanceof Element)) return null;
  if (target.closest(".overlay-element, .resize-handle, .rotate-handle, .element-delete")) return null;
  if (target.closest(".element-controls, .text-controls, .context-menu")) return null;
  return /** @type {HTMLElement | null} */ (target.closest(".page-view"));
}

/**
 * @param {HTMLElement} pageView
 * @param {PointerEvent} event
 * @returns {{x: number, y: number}} the pointer on the page, kept inside it
 */
function pointOnPage(pageView, event) {
  const frame = pageView.getBoundingClientRect();
  return clampToPage(
    { x: event.clientX - frame.left, y: event.clientY - frame.top },
    { width: pageView.clientWidth, height: pageView.clientHeight },
  );
}

/**
 * A press on a page while armed: follows the pointer with a preview until release, then places.
 * @param {string} tool
 * @param {PointerEvent} event
 */
function onPress(tool, event) {
  if (event.button !== 0 || !armed) return;
  const pageView = pagePressedOn(event.target);
  if (!pageView) return;
  event.preventDefault();
  event.stopPropagation();
  const press = pointOnPage(pageView, event);
  const preview = document.createElement("div");
  preview.className = "rect-placement-preview";
  pageView.append(preview);
  let rect = spannedRect(press, press);
  const show = () =>
    Object.assign(preview.style, {
      left: `${rect.left}px`,
      top: `${rect.top}px`,
      width: `${rect.width}px`,
      height: `${rect.height}px`,
    });
  show();
  follow(
    (move) => {
      rect = spannedRect(press, pointOnPage(pageView, move));
      show();
    },
    (release) => {
      preview.remove();
      const point = pointOnPage(pageView, release);
      rect = spannedRect(press, point);
      swallowNextClick();
      cancelRectPlacement();
      activateTool("default-mode");
      tools.get(tool)?.({ pageView, rect: isPlacementDrag(rect) ? rect : null, point, press });
    },
  );
}

/** The click a browser sends after the placing release must not act on the page. */
function swallowNextClick() {
  const swallow = (/** @type {MouseEvent} */ event) => {
    event.stopPropagation();
    event.preventDefault();
    document.removeEventListener("click", swallow, true);
  };
  document.addEventListener("click", swallow, true);
  setTimeout(() => document.removeEventListener("click", swallow, true), PLACEMENT_CLICK_SWALLOW_MS);
}

let initialised = false;

/** Leaving the modes (another tool, a reload) disarms the placement. Every placing tool calls it. */
export function initRectPlacement() {
  if (initialised) return;
  initialised = true;
  document.addEventListener("corvexpdf-modes-reset", cancelRectPlacement);
}
