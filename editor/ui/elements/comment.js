/**
 * Comments (the `comments` map): the Comment tool shows a banner and places a note where the page
 * is next clicked, through the comment dialog; each note shows as a 24-unit icon that can be
 * dragged (the shared gestures) and clicked to edit. Comments take no undo snapshot, and their
 * icons are not rebuilt with the other views: they stay through undo and redo, and are built here
 * for pages that a load made anew.
 */
import { generateId } from "../../model/ids.js";
import {
  COMMENT_ICON_SIZE,
  EMPTY_COMMENT_MESSAGE,
  commentTooltip,
  createCommentRecord,
  editCommentRecord,
  isCommentTextGiven,
  uprightIconRotation,
} from "../../model/notes.js";
import { session } from "../../model/session.js";
import { pageContainer } from "../dom.js";
import { activateTool, getActiveTool } from "../modes.js";
import { createElementView, pageOf, recordOf, registerElementKind } from "./element_views.js";
import { wasJustDragged } from "./gestures.js";
import { createFormDialog, panelContainer } from "./notes_dialog.js";
import { createPlacementBanner } from "./rect_placement.js";

const MAP = "comments";
const TOOL = "comment-mode";
const BANNER_TEXT = "Click to place comment";
const SVG_NS = "http://www.w3.org/2000/svg";

/** @type {import("./notes_dialog.js").FormDialog | null} */
let dialog = null;
/** @type {HTMLElement | null} */
let banner = null;

/** @param {number[] | undefined} color components 0..1 @returns {string} */
function cssColor(color) {
  const [r, g, b] = (Array.isArray(color) && color.length >= 3 ? color : [1, 1, 0]).map((c) =>
    Math.round(Math.min(1, Math.max(0, Number(c) || 0)) * 255),
  );
  return `rgb(${r}, ${g}, ${b})`;
}

/** @returns {SVGSVGElement} a speech-bubble glyph that scales with its icon */
function noteGlyph() {
  const svg = document.createElementNS(SVG_NS, "svg");
  svg.setAttribute("viewBox", "0 0 24 24");
  svg.setAttribute("aria-hidden", "true");
  svg.classList.add("comment-glyph");
  const bubble = document.createElementNS(SVG_NS, "path");
  bubble.setAttribute("d", "M4 5h16v10H10l-4 4v-4H4z");
  const lines = document.createElementNS(SVG_NS, "path");
  lines.setAttribute("d", "M7 8.5h10M7 11.5h7");
  lines.classList.add("comment-glyph-lines");
  svg.append(bubble, lines);
  return svg;
}

/**
 * Places an icon from its record: its square at the zoom, turned back by the page's user rotation
 * so it stays upright.
 * @param {HTMLElement} view
 * @param {any} record
 * @param {number} zoom
 */
function layoutCommentIcon(view, record, zoom) {
  const size = COMMENT_ICON_SIZE * zoom;
  const rotation = uprightIconRotation(session.maps.pageRotations[pageOf(view)]);
  Object.assign(view.style, {
    left: `${record.x * zoom}px`,
    top: `${record.y * zoom}px`,
    width: `${size}px`,
    height: `${size}px`,
    transform: rotation ? `rotate(${rotation}deg)` : "",
    backgroundColor: cssColor(record.color),
  });
  view.title = commentTooltip(record);
}

/**
 * Builds a comment's icon on its page.
 * @param {any} record
 * @param {HTMLElement} pageView
 * @returns {HTMLElement}
 */
export function renderComment(record, pageView) {
  const view = createElementView(record, { map: MAP, className: "comment-icon", deletable: false });
  view.setAttribute("role", "button");
  view.setAttribute("aria-label", "Comment");
  view.append(noteGlyph());
  // The click that ends a drag is not a click.
  view.addEventListener("click", () => {
    if (!wasJustDragged()) openEditDialog(view);
  });
  pageView.append(view);
  layoutCommentIcon(view, record, session.currentZoom);
  return view;
}

/**
 * @param {string} message
 * @returns {false}
 */
function refuse(message) {
  window.alert(message);
  return false;
}

/**
 * Opens the comment dialog for a click on a page; confirming adds the comment and ends comment mode.
 * @param {HTMLElement} pageView
 * @param {{x: number, y: number}} click screen pixels from the page view's top-left
 */
function openAddDialog(pageView, click) {
  dialog?.open({
    title: "Add Comment",
    confirmLabel: "Add Comment",
    onConfirm({ author, text }) {
      if (!isCommentTextGiven(text)) return refuse(EMPTY_COMMENT_MESSAGE);
      if (!pageView.isConnected) return true;
      const zoom = session.currentZoom;
      const record = createCommentRecord({ id: generateId(), clickX: click.x, clickY: click.y, zoom, author, text });
      (session.maps[MAP][Number(pageView.dataset.originalPage)] ??= []).push(record);
      session.hasUnsavedChanges = true;
      renderComment(record, pageView);
      activateTool("default-mode");
      return true;
    },
  });
}

/**
 * Opens the dialog that edits a comment's author and text.
 * @param {HTMLElement} view
 */
function openEditDialog(view) {
  const record = recordOf(view);
  if (!record) return;
  dialog?.open({
    title: "Edit Comment",
    confirmLabel: "Save Comment",
    values: { author: record.author ?? "", text: record.text ?? "" },
    onConfirm({ author, text }) {
      if (!isCommentTextGiven(text)) return refuse(EMPTY_COMMENT_MESSAGE);
      editCommentRecord(record, { author, text });
      session.hasUnsavedChanges = true;
      if (view.isConnected) layoutCommentIcon(view, record, session.currentZoom);
      return true;
    },
  });
}

/** @returns {boolean} whether the next click on a page places a comment */
function isPlacing() {
  return getActiveTool() === TOOL;
}

/**
 * Shows or hides the banner; while it shows, a press on a page belongs to the tool (no panning, no
 * clearing of the selection), as with every placement.
 * @param {boolean} shown
 */
function showBanner(shown) {
  if (banner) banner.hidden = !shown;
  document.body.classList.toggle("placing", shown);
}

/**
 * A click on a page in comment mode: its place (not on an icon or an element's handles) opens the
 * comment dialog.
 * @param {MouseEvent} event
 */
function onPageClick(event) {
  if (!isPlacing() || event.button !== 0 || wasJustDragged()) return;
  const target = /** @type {Element} */ (event.target);
  const pageView = /** @type {HTMLElement | null} */ (target.closest?.(".page-view") ?? null);
  if (!pageView || target.closest(".comment-icon, .resize-handle, .rotate-handle, .element-delete")) return;
  const frame = pageView.getBoundingClientRect();
  openAddDialog(pageView, {
    x: event.clientX - frame.left - pageView.clientLeft,
    y: event.clientY - frame.top - pageView.clientTop,
  });
}

/**
 * Builds the comment icons of a page that has none yet (a page a load built); on a page that has
 * them, lays them out again (its rotation may have changed).
 * @param {HTMLElement} pageView
 */
function ensureCommentIcons(pageView) {
  const icons = [...pageView.querySelectorAll(`:scope > .overlay-element[data-kind="${MAP}"]`)];
  if (icons.length > 0) {
    for (const icon of icons) {
      const record = recordOf(/** @type {HTMLElement} */ (icon));
      if (record) layoutCommentIcon(/** @type {HTMLElement} */ (icon), record, session.currentZoom);
    }
    return;
  }
  for (const record of session.maps[MAP][Number(pageView.dataset.originalPage)] ?? []) renderComment(record, pageView);
}

registerElementKind({
  map: MAP,
  label: "comment",
  render: renderComment,
  layout: layoutCommentIcon,
});

/** Wires the Comment tool, the comment dialog and the icons of pages a load builds. */
export function initComments() {
  const container = panelContainer();
  dialog = createFormDialog(container, {
    id: "comment-dialog",
    fields: [
      { name: "author", label: "Author", type: "text", placeholder: "Anonymous" },
      { name: "text", label: "Comment", type: "textarea" },
    ],
  });
  banner = createPlacementBanner("comment-banner", () => activateTool("default-mode"));
  banner.classList.add("comment-banner");
  /** @type {HTMLElement} */ (banner.querySelector(".placement-banner-text")).textContent = BANNER_TEXT;
  document.addEventListener("corvexpdf-tool-activated", (event) => {
    if (/** @type {CustomEvent} */ (event).detail.tool === TOOL) showBanner(true);
  });
  document.addEventListener("corvexpdf-modes-reset", () => {
    showBanner(false);
    dialog?.close();
  });
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape" && isPlacing() && !dialog?.dialog.open) activateTool("default-mode");
  });
  document.addEventListener("corvexpdf-page-elements-rendered", (event) => {
    ensureCommentIcons(/** @type {CustomEvent} */ (event).detail.pageView);
  });
  pageContainer().addEventListener("click", onPageClick);
}
