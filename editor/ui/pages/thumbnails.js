/**
 * The thumbnail rail left of the pages: one thumbnail per page view in display order, rendered
 * lazily at 0.2 of the page size, with its selection (click, Ctrl/Cmd toggle, Shift range), a delete
 * button, drag reordering with an insertion mark and auto-scroll, and collapse, pin and the toggle of
 * narrow windows. What deleting and reordering do to the document is page_order.js's; it hands its
 * operations in through setRailActions.
 */
import {
  PREVIEW_ROOT_MARGIN_PX,
  THUMBNAIL_SCALE,
  autoScrollStep,
  insertionIndex,
  selectionAfterClick,
  selectionWithout,
  thumbnailRendersEagerly,
} from "../../model/pages.js";
import { CSS_UNITS, totalRotation } from "../../model/page_geometry.js";
import { session } from "../../model/session.js";
import { editorViewport, getPageViews } from "../dom.js";
import { renderPdfPageOnCanvas } from "../render_queue.js";
import { scrollToPage } from "../viewport.js";

const PLACEHOLDER = { width: 120, height: 160, inset: 8, fill: "#e5e7eb" };
const NARROW_QUERY = "(max-width: 768px)";
const MOUSE_DRAG_START_PX = 5;
const TOUCH_DRAG = { holdMs: 200, movePx: 15, ghostOffsetPx: 40 };
const INDICATOR_STEP_PX = 5;
const ACTIVE_MARGIN_PX = 10;
const IDLE_TIMEOUT_MS = 120;

/**
 * @typedef {object} RailActions
 * @property {(position: number, options?: {keepPreviewFocus?: boolean}) => void} deletePage
 * @property {() => void} reorder makes the page views follow the thumbnail order
 */

/** @type {RailActions} */
let actions = { deletePage: () => {}, reorder: () => {} };
/** @type {HTMLElement | null} */
let rail = null;
/** @type {HTMLElement | null} */
let pane = null;
/** @type {HTMLElement | null} */
let indicator = null;

const state = {
  /** @type {import("../../model/pages.js").RailSelection} */
  selection: { selected: [], anchor: null },
  /** @type {number | null} */
  lastClicked: null,
  /** @type {"canvas" | "preview"} */
  focusArea: "canvas",
  pinned: false,
  dragging: false,
};

/** Thumbnail rendering: a generation per rebuilt rail, one render at a time. */
const rendering = {
  generation: 0,
  /** @type {IntersectionObserver | null} */
  observer: null,
  /** @type {HTMLElement[]} */
  queue: [],
  working: false,
};

/** @param {RailActions} given */
export function setRailActions(given) {
  actions = given;
}

/** @returns {HTMLElement[]} the thumbnails in display order */
export function thumbnailEntries() {
  return pane ? [...pane.querySelectorAll(":scope > .page-thumbnail")] : [];
}

/** @param {HTMLElement} entry */
const pageOfEntry = (entry) => Number(entry.dataset.originalPage);

/** @returns {number[]} original page numbers in thumbnail order */
export function thumbnailOrder() {
  return thumbnailEntries().map(pageOfEntry);
}

/** @returns {{selected: number[], anchor: number | null, lastClicked: number | null, focusArea: string}} */
export function getRailState() {
  return { ...state.selection, lastClicked: state.lastClicked, focusArea: state.focusArea };
}

/** @param {"canvas" | "preview"} area decides what the Delete key acts on */
export function setRailFocusArea(area) {
  state.focusArea = area;
}

/** @param {boolean} pinned */
export function setRailPinned(pinned) {
  state.pinned = pinned;
  if (!rail) return;
  const button = rail.querySelector(".thumbnail-pin");
  button?.setAttribute("aria-pressed", String(pinned));
  document.body.classList.toggle("thumbnail-rail-pinned", pinned);
  if (pinned) openRail();
  else if (!rail.matches(":hover") && !isNarrow()) closeRail();
}

const isNarrow = () => window.matchMedia(NARROW_QUERY).matches;

function openRail() {
  rail?.classList.add("open");
}

function closeRail() {
  rail?.classList.remove("open");
}

/** Marks the selected thumbnails. */
function paintSelection() {
  const selected = new Set(state.selection.selected);
  for (const entry of thumbnailEntries()) {
    const on = selected.has(pageOfEntry(entry));
    entry.classList.toggle("selected", on);
    entry.setAttribute("aria-selected", String(on));
  }
}

/** Empties the selection and forgets the last clicked page; the canvas gets the keys again. */
export function clearRailSelection() {
  state.selection = { selected: [], anchor: null };
  state.lastClicked = null;
  state.focusArea = "canvas";
  paintSelection();
}

/**
 * Takes a page out of the rail's selection state (its page was deleted).
 * @param {number} originalPage
 */
export function forgetRailPage(originalPage) {
  state.selection = selectionWithout(state.selection, originalPage);
  if (state.lastClicked === originalPage) state.lastClicked = null;
  thumbnailEntries()
    .find((entry) => pageOfEntry(entry) === originalPage)
    ?.remove();
}

/**
 * Makes one page the only selected thumbnail and scrolls the document to it.
 * @param {number} originalPage
 * @param {{previewFocus?: boolean}} [options] previewFocus: the rail takes the keys, pins, and the
 *   page becomes the last clicked one
 */
export function selectRailPage(originalPage, { previewFocus = false } = {}) {
  state.selection = { selected: [originalPage], anchor: originalPage };
  if (previewFocus) {
    state.lastClicked = originalPage;
    state.focusArea = "preview";
    setRailPinned(true);
    pane?.focus({ preventScroll: true });
  }
  paintSelection();
  const entry = thumbnailEntries().find((shown) => pageOfEntry(shown) === originalPage);
  if (entry) scrollToPage(Number(entry.dataset.pageNum));
}

/** Display positions 1..n on the thumbnails and their labels, in rail order. */
export function renumberThumbnails() {
  thumbnailEntries().forEach((entry, index) => {
    entry.dataset.pageNum = String(index + 1);
    /** @type {HTMLElement} */ (entry.querySelector(".thumbnail-label")).textContent = String(index + 1);
  });
  markActive(session.currentPageNum, { scroll: false });
}

/**
 * @param {number} pageNum display position
 * @param {{scroll: boolean}} options scroll: bring the entry inside the rail's visible area
 */
function markActive(pageNum, { scroll }) {
  for (const entry of thumbnailEntries()) {
    const active = Number(entry.dataset.pageNum) === pageNum;
    entry.classList.toggle("active", active);
    if (active && scroll && pane) keepInside(pane, entry);
  }
}

/** @param {HTMLElement} scroller @param {HTMLElement} entry */
function keepInside(scroller, entry) {
  const top = entry.offsetTop;
  const bottom = top + entry.offsetHeight;
  if (top < scroller.scrollTop) scroller.scrollTop = top - ACTIVE_MARGIN_PX;
  else if (bottom > scroller.scrollTop + scroller.clientHeight) {
    scroller.scrollTop = bottom - scroller.clientHeight + ACTIVE_MARGIN_PX;
  }
}

/** @param {HTMLCanvasElement} canvas */
function paintPlaceholder(canvas) {
  canvas.width = PLACEHOLDER.width;
  canvas.height = PLACEHOLDER.height;
  const context = canvas.getContext("2d");
  if (!context) return;
  context.fillStyle = "#ffffff";
  context.fillRect(0, 0, canvas.width, canvas.height);
  context.fillStyle = PLACEHOLDER.fill;
  const { inset } = PLACEHOLDER;
  context.fillRect(inset, inset, canvas.width - 2 * inset, canvas.height - 2 * inset);
}

/**
 * @param {string} className
 * @param {string} text
 * @param {string} title
 * @returns {HTMLButtonElement}
 */
function railButton(className, text, title) {
  const button = document.createElement("button");
  button.type = "button";
  button.className = className;
  button.textContent = text;
  button.title = title;
  return button;
}

/**
 * @param {number} originalPage
 * @returns {HTMLElement} a thumbnail with a placeholder picture, its label and its delete button
 */
function createEntry(originalPage) {
  const entry = document.createElement("div");
  entry.className = "page-thumbnail";
  entry.dataset.originalPage = String(originalPage);
  entry.setAttribute("role", "option");
  const canvas = document.createElement("canvas");
  canvas.className = "thumbnail-canvas";
  paintPlaceholder(canvas);
  const label = document.createElement("span");
  label.className = "thumbnail-label";
  const remove = railButton("thumbnail-delete", "×", "Delete page");
  remove.setAttribute("aria-label", "Delete page");
  remove.addEventListener("pointerdown", (event) => event.stopPropagation());
  remove.addEventListener("click", (event) => {
    event.stopPropagation();
    actions.deletePage(Number(entry.dataset.pageNum), { keepPreviewFocus: true });
  });
  entry.append(canvas, label, remove);
  return entry;
}

/** @param {number} originalPage @returns {HTMLElement | undefined} */
const viewOfPage = (originalPage) => getPageViews().find((view) => Number(view.dataset.originalPage) === originalPage);

/**
 * Paints one thumbnail: the page at 0.2 of its size with its rotation, or white for a blank page.
 * @param {HTMLElement} entry
 * @param {number} generation
 */
async function renderEntry(entry, generation) {
  const pdf = session.currentPdf;
  const originalPage = pageOfEntry(entry);
  const canvas = /** @type {HTMLCanvasElement} */ (entry.querySelector(".thumbnail-canvas"));
  const view = viewOfPage(originalPage);
  if (!pdf || !entry.isConnected) return;
  try {
    if (view?.dataset.isBlank === "true" || originalPage > pdf.numPages) {
      paintBlank(canvas, view);
    } else {
      const page = await pdf.getPage(originalPage);
      if (generation !== rendering.generation) return;
      const rotation = totalRotation(page.rotate, session.maps.pageRotations[originalPage]);
      const viewport = page.getViewport({ scale: THUMBNAIL_SCALE, rotation });
      await renderPdfPageOnCanvas(page, canvas, { viewport, background: "#ffffff" }, () => {
        canvas.width = Math.max(1, Math.round(viewport.width));
        canvas.height = Math.max(1, Math.round(viewport.height));
      });
    }
    entry.dataset.thumbnailState = "rendered";
  } catch (error) {
    console.error(`[Preview] Failed to render page ${originalPage}:`, error);
  }
}

/** @param {HTMLCanvasElement} canvas @param {HTMLElement | undefined} view */
function paintBlank(canvas, view) {
  const raster = view?.querySelector("canvas");
  const toThumbnail = THUMBNAIL_SCALE / CSS_UNITS;
  canvas.width = Math.max(1, Math.round(Number(raster?.dataset.baseWidth || 816) * toThumbnail));
  canvas.height = Math.max(1, Math.round(Number(raster?.dataset.baseHeight || 1056) * toThumbnail));
  const context = canvas.getContext("2d");
  if (!context) return;
  context.fillStyle = "#ffffff";
  context.fillRect(0, 0, canvas.width, canvas.height);
}

/** @param {() => void} callback */
function whenIdle(callback) {
  if (typeof window.requestIdleCallback === "function") {
    window.requestIdleCallback(callback, { timeout: IDLE_TIMEOUT_MS });
  } else setTimeout(callback, 0);
}

/** @param {HTMLElement} entry */
function queueRender(entry) {
  if (entry.dataset.thumbnailState !== "placeholder") return;
  entry.dataset.thumbnailState = "queued";
  rendering.observer?.unobserve(entry);
  rendering.queue.push(entry);
  if (!rendering.working) workQueue(rendering.generation);
}

/** Renders queued thumbnails one at a time in idle time. @param {number} generation */
function workQueue(generation) {
  rendering.working = true;
  whenIdle(async () => {
    const entry = rendering.queue.shift();
    if (entry && generation === rendering.generation) await renderEntry(entry, generation);
    if (rendering.queue.length > 0 && generation === rendering.generation) workQueue(generation);
    else rendering.working = false;
  });
}

/** @param {HTMLElement} entry a new thumbnail; renders it now or when it comes near the rail's view */
function scheduleRender(entry) {
  entry.dataset.thumbnailState = "placeholder";
  const position = Number(entry.dataset.pageNum);
  if (thumbnailRendersEagerly(getPageViews().length, position)) {
    queueRender(entry);
    return;
  }
  rendering.observer ??= new IntersectionObserver(
    (seen) => {
      for (const item of seen) if (item.isIntersecting) queueRender(/** @type {HTMLElement} */ (item.target));
    },
    { root: pane, rootMargin: `${PREVIEW_ROOT_MARGIN_PX}px 0px` },
  );
  rendering.observer.observe(entry);
}

/** Stops every render of the current rail. */
function resetRendering() {
  rendering.generation += 1;
  rendering.observer?.disconnect();
  rendering.observer = null;
  rendering.queue = [];
  rendering.working = false;
}

/**
 * Makes the rail show one thumbnail per page view in display order. Thumbnails of pages still shown
 * keep their pictures unless `fresh` (a newly loaded document).
 * @param {{fresh?: boolean}} [options]
 */
export function syncThumbnails({ fresh = false } = {}) {
  if (!pane || !rail) return;
  if (fresh) {
    resetRendering();
    for (const entry of thumbnailEntries()) entry.remove();
    state.selection = { selected: [], anchor: null };
    state.lastClicked = null;
  }
  const existing = new Map(thumbnailEntries().map((entry) => [pageOfEntry(entry), entry]));
  const end = pane.querySelector(":scope > .add-page-btn");
  const added = [];
  for (const view of getPageViews()) {
    const originalPage = Number(view.dataset.originalPage);
    let entry = existing.get(originalPage);
    existing.delete(originalPage);
    if (!entry) {
      entry = createEntry(originalPage);
      added.push(entry);
    }
    pane.insertBefore(entry, end);
  }
  for (const [page, entry] of existing) {
    entry.remove();
    state.selection = selectionWithout(state.selection, page);
  }
  rail.hidden = getPageViews().length === 0;
  renumberThumbnails();
  paintSelection();
  for (const entry of added) scheduleRender(entry);
}

/** Empties the rail (document closed). */
function clearRail() {
  resetRendering();
  for (const entry of thumbnailEntries()) entry.remove();
  clearRailSelection();
  setRailPinned(false);
  if (rail) rail.hidden = true;
}

/**
 * A click on a thumbnail: selection by the modifiers, preview focus, pin, and the page in view.
 * @param {HTMLElement} entry
 * @param {{ctrlKey: boolean, metaKey: boolean, shiftKey: boolean}} event
 */
function clickEntry(entry, event) {
  const page = pageOfEntry(entry);
  state.selection = selectionAfterClick(
    state.selection,
    page,
    { toggle: event.ctrlKey || event.metaKey, range: event.shiftKey },
    thumbnailOrder(),
  );
  state.lastClicked = page;
  state.focusArea = "preview";
  setRailPinned(true);
  paintSelection();
  pane?.focus({ preventScroll: true });
  scrollToPage(Number(entry.dataset.pageNum));
}

/** @typedef {{entry: HTMLElement, x: number, y: number, time: number, touch: boolean, ghost: HTMLElement | null,
 *   indicatorY: number | null, index: number, pointerY: number, frame: number}} Press */

/** @param {Press} press @param {PointerEvent} event @returns {boolean} whether the press became a drag */
function dragStarts(press, event) {
  const dy = Math.abs(event.clientY - press.y);
  if (!press.touch) return Math.hypot(event.clientX - press.x, dy) > MOUSE_DRAG_START_PX;
  return performance.now() - press.time > TOUCH_DRAG.holdMs && dy > TOUCH_DRAG.movePx;
}

/** @param {Press} press */
function beginDrag(press) {
  state.dragging = true;
  press.entry.classList.add("dragging");
  openRail();
  if (press.touch) {
    press.ghost = /** @type {HTMLElement} */ (press.entry.cloneNode(true));
    press.ghost.classList.add("thumbnail-ghost");
    document.body.append(press.ghost);
  }
  const scroll = () => {
    if (!state.dragging || !pane) return;
    const box = pane.getBoundingClientRect();
    const step = autoScrollStep(press.pointerY, box);
    if (step !== 0) {
      pane.scrollTop = Math.max(0, Math.min(pane.scrollHeight - pane.clientHeight, pane.scrollTop + step));
    }
    press.frame = requestAnimationFrame(scroll);
  };
  press.frame = requestAnimationFrame(scroll);
}

/** @param {Press} press @returns {HTMLElement[]} */
const othersOf = (press) => thumbnailEntries().filter((entry) => entry !== press.entry);

/** Moves the insertion mark to where the dragged thumbnail would land. @param {Press} press */
function followDrag(press) {
  if (!pane || !indicator) return;
  if (press.ghost) {
    press.ghost.style.left = `${press.x - TOUCH_DRAG.ghostOffsetPx}px`;
    press.ghost.style.top = `${press.pointerY - TOUCH_DRAG.ghostOffsetPx}px`;
  }
  if (press.indicatorY !== null && Math.abs(press.pointerY - press.indicatorY) <= INDICATOR_STEP_PX) return;
  press.indicatorY = press.pointerY;
  const others = othersOf(press);
  press.index = insertionIndex(
    others.map((entry) => entry.getBoundingClientRect()),
    press.pointerY,
  );
  const next = others[press.index];
  const last = others[others.length - 1];
  const gap = 4;
  const top = next ? next.offsetTop - gap : last ? last.offsetTop + last.offsetHeight + gap : 0;
  indicator.style.top = `${top}px`;
  indicator.hidden = false;
}

/** Ends a drag; a drop moves the thumbnail, then the pages follow. @param {Press} press @param {boolean} dropped */
function endDrag(press, dropped) {
  cancelAnimationFrame(press.frame);
  press.ghost?.remove();
  press.entry.classList.remove("dragging");
  if (indicator) indicator.hidden = true;
  state.dragging = false;
  if (dropped && pane && press.indicatorY !== null) {
    const next = othersOf(press)[press.index] ?? pane.querySelector(":scope > .add-page-btn");
    pane.insertBefore(press.entry, next);
    renumberThumbnails();
  }
  actions.reorder();
  if (!state.pinned && !isNarrow()) closeRail();
}

/** Press, drag and release on the thumbnails. @param {HTMLElement} list */
function wirePointer(list) {
  /** @type {Press | null} */
  let press = null;
  list.addEventListener("pointerdown", (event) => {
    const entry = /** @type {HTMLElement | null} */ (
      /** @type {HTMLElement} */ (event.target).closest(".page-thumbnail")
    );
    if (!entry || event.button !== 0) return;
    event.preventDefault();
    press = {
      entry,
      x: event.clientX,
      y: event.clientY,
      time: performance.now(),
      touch: event.pointerType === "touch",
      ghost: null,
      indicatorY: null,
      index: 0,
      pointerY: event.clientY,
      frame: 0,
    };
    list.setPointerCapture(event.pointerId);
  });
  list.addEventListener("pointermove", (event) => {
    if (!press) return;
    press.pointerY = event.clientY;
    if (!state.dragging) {
      if (!dragStarts(press, event)) return;
      beginDrag(press);
    }
    press.x = event.clientX;
    followDrag(press);
  });
  list.addEventListener("pointerup", (event) => {
    const ended = press;
    press = null;
    if (!ended) return;
    if (state.dragging) endDrag(ended, true);
    else clickEntry(ended.entry, event);
  });
  list.addEventListener("pointercancel", () => {
    if (press && state.dragging) endDrag(press, false);
    press = null;
  });
}

/** @returns {{rail: HTMLElement, list: HTMLElement, mark: HTMLElement}} */
function buildRail() {
  const aside = document.createElement("aside");
  aside.id = "thumbnail-rail";
  aside.className = "thumbnail-rail";
  aside.hidden = true;
  aside.setAttribute("aria-label", "Pages");
  const header = document.createElement("div");
  header.className = "thumbnail-rail-header";
  const title = document.createElement("span");
  title.textContent = "Pages";
  const pin = railButton("thumbnail-pin", "Pin", "Keep the page rail open");
  pin.setAttribute("aria-pressed", "false");
  pin.addEventListener("click", () => setRailPinned(!state.pinned));
  header.append(title, pin);
  const list = document.createElement("div");
  list.className = "thumbnail-pane";
  list.tabIndex = 0;
  list.setAttribute("role", "listbox");
  list.setAttribute("aria-multiselectable", "true");
  const mark = document.createElement("div");
  mark.className = "thumbnail-drop-indicator";
  mark.hidden = true;
  // The add-pages dialog opens from this button, kept after the last thumbnail.
  const addPage = railButton("add-page-btn", "Add Page", "Add pages");
  addPage.id = "add-page-btn";
  list.append(mark, addPage);
  aside.append(header, list);
  return { rail: aside, list, mark };
}

/** The button that shows and hides the rail in narrow windows. @returns {HTMLButtonElement} */
function buildToggle() {
  const toggle = railButton("thumbnail-rail-toggle", "Pages", "Show or hide the pages");
  toggle.id = "thumbnail-rail-toggle";
  toggle.setAttribute("aria-controls", "thumbnail-rail");
  toggle.addEventListener("click", () => {
    rail?.classList.toggle("open");
    toggle.setAttribute("aria-expanded", String(Boolean(rail?.classList.contains("open"))));
  });
  return toggle;
}

/** Keeps the rail below the toolbar, whatever height the toolbar wraps to. */
function followToolbarHeight() {
  const toolbar = document.getElementById("toolbar");
  if (!toolbar) return;
  const update = () =>
    document.documentElement.style.setProperty("--toolbar-height", `${toolbar.getBoundingClientRect().height}px`);
  new ResizeObserver(update).observe(toolbar);
  update();
}

/** Builds the rail and keeps it in step with the document. */
export function initThumbnails() {
  const built = buildRail();
  rail = built.rail;
  pane = built.list;
  indicator = built.mark;
  const toggle = buildToggle();
  toggle.hidden = true;
  document.body.append(rail, toggle);
  followToolbarHeight();
  wirePointer(pane);

  rail.addEventListener("pointerenter", () => {
    if (!isNarrow()) openRail();
  });
  rail.addEventListener("pointerleave", () => {
    if (!state.pinned && !state.dragging && !isNarrow()) closeRail();
  });
  editorViewport()?.addEventListener("pointerdown", () => setRailFocusArea("canvas"), { capture: true });

  document.addEventListener("corvexpdf-document-loaded", () => {
    syncThumbnails({ fresh: true });
    setRailPinned(false);
    closeRail();
    toggle.hidden = false;
  });
  for (const name of ["corvexpdf-pages-changed", "corvexpdf-pages-renumbered", "corvexpdf-history-restored"]) {
    document.addEventListener(name, () => syncThumbnails());
  }
  document.addEventListener("corvexpdf-document-closed", () => {
    clearRail();
    toggle.hidden = true;
  });
  document.addEventListener("corvexpdf-current-page", (event) => {
    markActive(/** @type {CustomEvent} */ (event).detail.pageNum, { scroll: true });
  });
  document.addEventListener("corvexpdf-page-rotated", (event) => {
    const page = /** @type {CustomEvent} */ (event).detail?.originalPage;
    const entry = thumbnailEntries().find((shown) => pageOfEntry(shown) === page);
    if (!entry) return;
    entry.dataset.thumbnailState = "placeholder";
    queueRender(entry);
  });
}
