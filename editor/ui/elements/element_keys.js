/**
 * Keys that act on the selection, and the context menu of elements. Outside text fields: Delete
 * and Backspace delete, Ctrl/Cmd+C, V and D copy, paste and duplicate, Ctrl/Cmd+A selects every
 * shape of the visible page, the arrows nudge (Shift: 10 units), Escape ends editing or selection.
 */
import { session } from "../../model/session.js";
import { isTypingTarget } from "../dom.js";
import { saveUndoState } from "../history.js";
import { getMostVisibleEditorPage } from "../viewport.js";
import { copySelectedElement, duplicateSelectedElement, hasClipboard, pasteElement } from "./clipboard.js";
import { layoutView, recordOf } from "./element_views.js";
import { deleteSelectedElement } from "./element_removal.js";
import { clearSelection, getSelectedElement, getSelectedElements, selectElements } from "./selection.js";

const NUDGE_UNITS = { plain: 1, shift: 10 };
const ARROWS = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
const MENU_MARGIN_PX = 10;

/** @returns {boolean} whether the user has page text selected (shortcuts then belong to it) */
function pageTextSelected() {
  const selection = window.getSelection();
  return Boolean(selection && !selection.isCollapsed && selection.toString().trim() !== "");
}

/** @returns {boolean} whether the thumbnail pane has the focus (keys act on pages there) */
function thumbnailsFocused() {
  return Boolean(document.activeElement?.closest?.(".thumbnail-pane"));
}

/** Moves the selection by whole base units, kept inside the page. @param {number} dx @param {number} dy */
function nudge(dx, dy) {
  const views = getSelectedElements().filter((view) => view.dataset.kind !== "highlights");
  if (views.length === 0) return false;
  saveUndoState();
  for (const view of views) {
    const record = recordOf(view);
    const page = /** @type {HTMLElement} */ (view.parentElement);
    if (!record || typeof record.x !== "number") continue;
    const zoom = session.currentZoom;
    const maxX = Math.max(0, page.clientWidth / zoom - view.offsetWidth / zoom);
    const maxY = Math.max(0, page.clientHeight / zoom - view.offsetHeight / zoom);
    const margin = view.dataset.kind === "drawings" ? 10 : 0;
    record.x = Math.min(maxX + margin, Math.max(margin, record.x + dx));
    record.y = Math.min(maxY + margin, Math.max(margin, record.y + dy));
    if (view.dataset.kind === "shapes") {
      const middle = record.y + record.height / 2;
      Object.assign(record, { startX: record.x, startY: middle, endX: record.x + record.width, endY: middle });
    }
    layoutView(view, record);
  }
  session.hasUnsavedChanges = true;
  document.dispatchEvent(new CustomEvent("corvexpdf-element-moved", { detail: { view: views[0] } }));
  return true;
}

/** @param {KeyboardEvent} event */
function onKeyDown(event) {
  if (!session.currentPdf || isTypingTarget(event.target)) return;
  const command = event.ctrlKey || event.metaKey;
  const key = event.key;
  let handled = false;
  if (!command && (key === "Delete" || key === "Backspace")) {
    if (thumbnailsFocused() || getSelectedElements().length === 0) return;
    deleteSelectedElement();
    handled = true;
  } else if (!command && key in ARROWS) {
    const [x, y] = ARROWS[key];
    const step = event.shiftKey ? NUDGE_UNITS.shift : NUDGE_UNITS.plain;
    handled = nudge(x * step, y * step);
  } else if (!command && key === "Escape") {
    closeContextMenu();
    if (getSelectedElement()) clearSelection();
    return;
  } else if (command && !event.altKey && !pageTextSelected()) {
    const letter = key.toLowerCase();
    if (letter === "c") handled = copySelectedElement();
    else if (letter === "v") handled = hasClipboard() && pasteElement() !== null;
    else if (letter === "d") handled = duplicateSelectedElement() !== null || getSelectedElement() !== null;
    else if (letter === "a") handled = selectAllShapes();
  }
  if (handled) event.preventDefault();
}

/** Ctrl/Cmd+A: every shape of the page filling most of the view. @returns {boolean} */
function selectAllShapes() {
  const pageView = getMostVisibleEditorPage()?.pageView;
  if (!pageView) return false;
  const shapes = /** @type {HTMLElement[]} */ ([
    ...pageView.querySelectorAll(':scope > .overlay-element[data-kind="shapes"]'),
  ]);
  if (shapes.length === 0) return false;
  selectElements(shapes);
  return true;
}

/** @type {HTMLElement | null} */
let menu = null;

export function closeContextMenu() {
  menu?.remove();
  menu = null;
}

/**
 * @param {string} label
 * @param {boolean} enabled
 * @param {() => void} action
 */
function menuItem(label, enabled, action) {
  const item = document.createElement("button");
  item.type = "button";
  item.className = "context-menu-item";
  item.textContent = label;
  item.disabled = !enabled;
  item.addEventListener("click", () => {
    closeContextMenu();
    action();
  });
  return item;
}

/**
 * The element context menu at the pointer: Copy, Paste, Delete.
 * @param {MouseEvent} event
 */
function onContextMenu(event) {
  const target = /** @type {HTMLElement} */ (event.target);
  const pageView = /** @type {HTMLElement | null} */ (target.closest?.(".page-view") ?? null);
  if (!pageView) return;
  const view = /** @type {HTMLElement | null} */ (target.closest(".page-view > .overlay-element"));
  if (view?.classList.contains("editing")) return;
  if (!view && pageTextSelected()) return;
  event.preventDefault();
  if (view && !getSelectedElements().includes(view)) {
    selectElements([view]);
  }
  const selected = getSelectedElements();
  const editing = selected.some((element) => element.classList.contains("editing"));
  closeContextMenu();
  menu = document.createElement("div");
  menu.className = "context-menu";
  menu.setAttribute("role", "menu");
  menu.append(
    menuItem("Copy", selected.length > 0 && !editing, () => copySelectedElement()),
    menuItem("Paste", hasClipboard(), () => pasteElement(pageView)),
    menuItem("Delete", selected.length > 0 && !editing, () => deleteSelectedElement()),
  );
  document.body.append(menu);
  const left = Math.min(event.clientX, window.innerWidth - menu.offsetWidth - MENU_MARGIN_PX);
  const top = Math.min(event.clientY, window.innerHeight - menu.offsetHeight - MENU_MARGIN_PX);
  menu.style.left = `${Math.max(MENU_MARGIN_PX, left)}px`;
  menu.style.top = `${Math.max(MENU_MARGIN_PX, top)}px`;
}

/** Wires the keys and the context menu. */
export function initElementKeys() {
  document.addEventListener("keydown", onKeyDown);
  document.addEventListener("contextmenu", onContextMenu);
  document.addEventListener("pointerdown", (event) => {
    if (menu && !menu.contains(/** @type {Node} */ (event.target))) closeContextMenu();
  });
  document.getElementById("editor-viewport")?.addEventListener("scroll", closeContextMenu);
}
