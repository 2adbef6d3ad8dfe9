/**
 * Redaction boxes (the `blackBoxes` map): the Redact tool arms a placement; a drag places the
 * dragged rectangle, a click a box sized to the view; the view is an opaque black rectangle with
 * eight handles (corners keep the aspect ratio, no side below 8 units) and a rotation handle.
 */
import { generateId } from "../../model/ids.js";
import {
  clickedRedactionBox,
  clickedRedactionSize,
  createRedactionBoxRecord,
  redactionResizeRule,
} from "../../model/redaction_boxes.js";
import { session } from "../../model/session.js";
import { editorViewport } from "../dom.js";
import { saveUndoState } from "../history.js";
import { getMostVisibleEditorPage } from "../viewport.js";
import { createElementView, placeView, registerElementKind } from "./element_views.js";
import { initRectPlacement, registerPlacementTool, startRectPlacement } from "./rect_placement.js";
import { selectElement } from "./selection.js";

const MAP = "blackBoxes";
const TOOL = "black-box-mode";
const HANDLES = /** @type {const} */ (["nw", "ne", "sw", "se", "w", "e", "n", "s"]);

/**
 * Builds the view of a redaction box record on its page.
 * @param {any} record
 * @param {HTMLElement} pageView
 * @returns {HTMLElement}
 */
export function renderBlackBox(record, pageView) {
  const view = createElementView(record, {
    map: MAP,
    className: "redaction-box",
    handles: [...HANDLES],
    rotatable: true,
  });
  pageView.append(view);
  placeView(view, MAP, record, session.currentZoom);
  return view;
}

/**
 * Adds a redaction box on a page, selected.
 * @param {HTMLElement} pageView
 * @param {{left: number, top: number, width: number, height: number}} box screen pixels on the page
 * @returns {any} the new record
 */
function addRedactionBox(pageView, box) {
  const record = createRedactionBoxRecord(generateId(), box, session.currentZoom);
  saveUndoState();
  (session.maps.blackBoxes[Number(pageView.dataset.originalPage)] ??= []).push(record);
  session.hasUnsavedChanges = true;
  selectElement(renderBlackBox(record, pageView));
  return record;
}

/**
 * @param {HTMLElement} pageView
 * @returns {{left: number, top: number, width: number, height: number}} the part of the page inside
 *   the viewport (and the window), relative to the page
 */
function visiblePartOf(pageView) {
  const frame = editorViewport().getBoundingClientRect();
  const box = pageView.getBoundingClientRect();
  const left = Math.max(frame.left, 0, box.left);
  const top = Math.max(frame.top, 0, box.top);
  const right = Math.min(frame.right, window.innerWidth, box.right);
  const bottom = Math.min(frame.bottom, window.innerHeight, box.bottom);
  return {
    left: left - box.left,
    top: top - box.top,
    width: Math.max(0, right - left),
    height: Math.max(0, bottom - top),
  };
}

/**
 * The Redact tool's click (or the tool without a point): a box sized to the visible part of the
 * page, centred on the point but kept inside the page, or centred in the visible part.
 * @param {{pageView: HTMLElement, point: {x: number, y: number}} | null} [at] the clicked page and
 *   point (screen pixels relative to the page); else the most visible page
 * @returns {any | null} the new record
 */
export function insertRedactInViewport(at = null) {
  const pageView = at?.pageView ?? getMostVisibleEditorPage()?.pageView;
  if (!pageView) return null;
  const visible = visiblePartOf(pageView);
  const size = clickedRedactionSize({
    visibleWidth: visible.width,
    visibleHeight: visible.height,
    zoom: session.currentZoom,
    windowWidth: window.innerWidth,
  });
  const page = { width: pageView.clientWidth, height: pageView.clientHeight };
  return addRedactionBox(pageView, clickedRedactionBox(size, at?.point ?? null, visible, page));
}

registerElementKind({
  map: MAP,
  label: "redaction box",
  render: renderBlackBox,
  resizeRule: () => redactionResizeRule(session.currentZoom),
});

/** Wires the Redact tool. */
export function initRedactionBoxes() {
  initRectPlacement();
  registerPlacementTool(TOOL, ({ pageView, rect, point }) =>
    rect ? addRedactionBox(pageView, rect) : insertRedactInViewport({ pageView, point }),
  );
  document.getElementById(TOOL)?.addEventListener("click", () => startRectPlacement(TOOL));
}
