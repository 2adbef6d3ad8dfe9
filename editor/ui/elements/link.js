/**
 * Links (the `linkAnnotations` map): the Link button asks for a URL for the selected element and
 * stores a link over the element's box as it is on screen at that moment; the element's view is
 * marked as a link (blue, underlined, carrying the URL). Links take no undo snapshot; their marks
 * are put back whenever a page's views are rebuilt.
 */
import { NO_SELECTION_MESSAGE, createLinkRecord, linkedElementUrls, storeLink } from "../../model/notes.js";
import { session } from "../../model/session.js";
import { pageOf } from "./element_views.js";
import { createFormDialog, panelContainer } from "./notes_dialog.js";
import { getSelectedElement } from "./selection.js";

const MAP = "linkAnnotations";

/** @type {import("./notes_dialog.js").FormDialog | null} */
let dialog = null;

/**
 * Marks a view as a link to a URL.
 * @param {HTMLElement} view
 * @param {string} url
 */
function markLinked(view, url) {
  view.classList.add("linked-element");
  view.dataset.linkUrl = url;
  view.title = url;
}

/**
 * The view's box as it shows on its page (a turned element's whole extent), screen pixels from the
 * page view's top-left.
 * @param {HTMLElement} view
 * @returns {{left: number, top: number, width: number, height: number}}
 */
function boxOnPage(view) {
  const page = /** @type {HTMLElement} */ (view.closest(".page-view"));
  const frame = page.getBoundingClientRect();
  const box = view.getBoundingClientRect();
  return {
    left: box.left - frame.left - page.clientLeft,
    top: box.top - frame.top - page.clientTop,
    width: box.width,
    height: box.height,
  };
}

/**
 * Stores a link for a view's element from the URL the user typed; a refused URL is explained.
 * @param {HTMLElement} view
 * @param {string} typed
 * @returns {boolean} whether the link was stored (the dialog may close)
 */
function applyLink(view, typed) {
  if (!view.isConnected) return true;
  let record;
  try {
    record = createLinkRecord({
      elementId: view.dataset.elementId,
      url: typed,
      box: boxOnPage(view),
      zoom: session.currentZoom,
      now: Date.now(),
    });
  } catch (error) {
    window.alert(/** @type {Error} */ (error).message);
    return false;
  }
  storeLink(session.maps[MAP], pageOf(view), record);
  session.hasUnsavedChanges = true;
  markLinked(view, record.url);
  return true;
}

/** The Link button: needs a selected element, then asks for the URL (the current one, if linked). */
function onLinkButton() {
  const view = getSelectedElement();
  if (!view) {
    window.alert(NO_SELECTION_MESSAGE);
    return;
  }
  dialog?.open({
    title: "Add Link",
    confirmLabel: "Apply Link",
    values: { url: view.dataset.linkUrl ?? "" },
    onConfirm: ({ url }) => applyLink(view, url),
  });
}

/**
 * Marks the linked views of a page again (its views were rebuilt).
 * @param {HTMLElement} pageView
 */
function remarkLinkedViews(pageView) {
  const urls = linkedElementUrls(session.maps[MAP]);
  if (urls.size === 0) return;
  for (const element of pageView.querySelectorAll(":scope > .overlay-element[data-element-id]")) {
    const view = /** @type {HTMLElement} */ (element);
    const url = urls.get(view.dataset.elementId ?? "");
    if (url !== undefined) markLinked(view, url);
  }
}

/** Wires the Link button, its dialog and the marks of rebuilt views. */
export function initLinks() {
  dialog = createFormDialog(panelContainer(), {
    id: "link-dialog",
    fields: [{ name: "url", label: "URL", type: "url", placeholder: "https://example.com" }],
  });
  document.getElementById("link-btn")?.addEventListener("click", onLinkButton);
  document.addEventListener("corvexpdf-page-elements-rendered", (event) => {
    remarkLinkedViews(/** @type {CustomEvent} */ (event).detail.pageView);
  });
  document.addEventListener("corvexpdf-modes-reset", () => dialog?.close());
}
