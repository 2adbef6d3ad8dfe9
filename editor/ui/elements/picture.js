/**
 * Pictures (the `images` map): the Image tool's file chooser, the view both pictures and
 * signatures use (the image stretched to the element's box), and insertion in the visible part of
 * the page in view. A view whose image must load first is attached once it has loaded, and only
 * when no undo or redo ran meanwhile; an image that cannot be decoded gets no view.
 */
import { generateId } from "../../model/ids.js";
import { createPictureRecord, imageMediaType, picturePlacement, visiblePart } from "../../model/pictures.js";
import { session } from "../../model/session.js";
import { base64ToBytes } from "../../platform/base64.js";
import { DesktopAPI } from "../../platform/desktop_api.js";
import { editorViewport, getPageViews } from "../dom.js";
import { getStateVersion, saveUndoState } from "../history.js";
import { resetModes } from "../modes.js";
import { showToast } from "../toast.js";
import { getMostVisibleEditorPage } from "../viewport.js";
import { createElementView, placeView, registerElementKind } from "./element_views.js";
import { selectElement } from "./selection.js";

const MAP = "images";
export const IMAGE_HANDLES = /** @type {const} */ (["nw", "ne", "sw", "se", "w", "e"]);
/** Corners keep the proportions of the press; no side below 20 screen pixels. */
export const IMAGE_RESIZE_RULE = Object.freeze({ keepAspectAtCorners: true, minWidth: 20, minHeight: 20 });
export const IMAGE_UNREADABLE_MESSAGE = "The image could not be opened.";
const FILE_INPUT_ID = "image-file-input";

/**
 * Loads and decodes an image.
 * @param {string} data a data URL
 * @returns {Promise<HTMLImageElement>} rejects when the data is not an image the browser shows
 */
export async function loadImage(data) {
  const image = new Image();
  image.src = data;
  await image.decode();
  return image;
}

/**
 * @param {string} data
 * @returns {boolean} whether an element view already shows this image (so it decodes)
 */
function shownOnAPage(data) {
  for (const image of document.querySelectorAll(".page-view > .overlay-element > img.element-image")) {
    const shown = /** @type {HTMLImageElement} */ (image);
    if (shown.complete && shown.naturalWidth > 0 && shown.getAttribute("src") === data) return true;
  }
  return false;
}

/**
 * Puts a finished view on its page, unless the record left the page or a view of it is there.
 * @param {HTMLElement} view
 * @param {string} map
 * @param {any} record
 * @param {HTMLElement} pageView
 */
function attach(view, map, record, pageView) {
  const page = Number(pageView.dataset.originalPage);
  if (!session.maps[map]?.[page]?.includes(record)) return;
  const selector = `:scope > .overlay-element[data-kind="${map}"][data-element-id="${CSS.escape(view.dataset.elementId ?? "")}"]`;
  if (pageView.querySelector(selector)) return;
  pageView.append(view);
  // A paste selects its view at once; the selection shows its handles now the view is there.
  if (view.classList.contains("selected")) selectElement(view);
}

/**
 * Builds the view of a picture or signature: the image stretched to the record's box, with corner
 * and side handles, a rotation handle and a delete button.
 * @param {string} map "images" or "signatures"
 * @param {any} record
 * @param {HTMLElement} pageView
 * @param {{label: string, className: string, loaded?: boolean}} options loaded: the image is known
 *   to decode, so the view is attached at once
 * @returns {HTMLElement}
 */
export function renderImageElement(map, record, pageView, { label, className, loaded = false }) {
  const view = createElementView(record, {
    map,
    className: `image-element ${className}`,
    handles: [...IMAGE_HANDLES],
    rotatable: true,
  });
  const image = document.createElement("img");
  image.className = "element-image";
  image.alt = "";
  image.draggable = false;
  view.prepend(image);
  placeView(view, map, record, session.currentZoom);
  const data = String(record.data ?? "");
  image.src = data;
  if (loaded || shownOnAPage(data)) {
    attach(view, map, record, pageView);
    return view;
  }
  const version = getStateVersion();
  image.decode().then(
    () => {
      if (getStateVersion() === version) attach(view, map, record, pageView);
    },
    () =>
      console.error(
        `[Elements] ${label} ${record.id} on page ${pageView.dataset.originalPage}: its image cannot be shown`,
      ),
  );
  return view;
}

/**
 * Adds a record to its page after an undo snapshot, shows it and selects it.
 * @param {string} map
 * @param {any} record
 * @param {HTMLElement} pageView
 * @param {{label: string, className: string}} look
 * @returns {HTMLElement}
 */
export function addImageElement(map, record, pageView, look) {
  const page = Number(pageView.dataset.originalPage);
  saveUndoState();
  (session.maps[map][page] ??= []).push(record);
  session.hasUnsavedChanges = true;
  const view = renderImageElement(map, record, pageView, { ...look, loaded: true });
  selectElement(view);
  return view;
}

/**
 * The part of the viewport the pages show in, clipped to the window, in client pixels.
 * @returns {{left: number, top: number, right: number, bottom: number}}
 */
export function viewportFrame() {
  const frame = editorViewport().getBoundingClientRect();
  return {
    left: Math.max(frame.left, 0),
    top: Math.max(frame.top, 0),
    right: Math.min(frame.right, window.innerWidth),
    bottom: Math.min(frame.bottom, window.innerHeight),
  };
}

/**
 * @param {HTMLElement} pageView
 * @returns {{left: number, top: number, width: number, height: number}} the page's visible part,
 *   screen pixels relative to the page (the whole page when none of it shows)
 */
export function visibleRectOf(pageView) {
  const page = pageView.getBoundingClientRect();
  return visiblePart(page, viewportFrame()) ?? { left: 0, top: 0, width: page.width, height: page.height };
}

/**
 * @param {string} data a data URL
 * @returns {Promise<HTMLImageElement | null>} the decoded image, or null (told in a toast)
 */
async function decodePicture(data) {
  try {
    return await loadImage(data);
  } catch (error) {
    console.error("[Elements] the chosen picture cannot be decoded", error);
    showToast(IMAGE_UNREADABLE_MESSAGE, "error");
    return null;
  }
}

/**
 * Adds a picture 200 units wide with its top-left corner at a point, selects it and leaves every
 * tool mode.
 * @param {string} data
 * @param {HTMLImageElement} image the decoded data
 * @param {HTMLElement} pageView
 * @param {{x: number, y: number}} at base units
 * @returns {any} the record
 */
function placePicture(data, image, pageView, at) {
  const record = createPictureRecord({
    id: generateId(),
    data,
    ...at,
    naturalWidth: image.naturalWidth,
    naturalHeight: image.naturalHeight,
  });
  addImageElement(MAP, record, pageView, { label: "picture", className: "picture-element" });
  resetModes();
  return record;
}

/**
 * Inserts a picture 200 units wide in the visible part of the page that fills most of the view
 * (else the current page), selects it and leaves every tool mode.
 * @param {string} data the image file as a data URL
 * @returns {Promise<any | null>} the record, or null when the image cannot be decoded or no page is open
 */
export async function insertImage(data) {
  const image = await decodePicture(data);
  if (!image) return null;
  const pageView = getMostVisibleEditorPage()?.pageView ?? getPageViews()[session.currentPageNum - 1];
  if (!pageView) return null;
  return placePicture(data, image, pageView, picturePlacement(visibleRectOf(pageView), session.currentZoom));
}

/**
 * Inserts a picture 200 units wide at a point of a page (a generated code), with undo.
 * @param {string} data the image as a data URL
 * @param {HTMLElement} pageView
 * @param {{x: number, y: number}} at the picture's top-left corner, base units
 * @returns {Promise<any | null>} the record, or null when the image cannot be decoded
 */
export async function insertImageAt(data, pageView, at) {
  const image = await decodePicture(data);
  return image ? placePicture(data, image, pageView, at) : null;
}

/**
 * @param {Blob} file
 * @returns {Promise<string>} the file as a data URL
 */
export function readAsDataUrl(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

/**
 * An image chosen in the desktop's file dialog, as a data URL.
 * @param {{name?: string, data: string}} file the dialog's file record (Base64 data)
 * @returns {string}
 */
export function fileRecordToDataUrl(file) {
  const head = base64ToBytes(String(file.data).slice(0, 16));
  return `data:${imageMediaType(head, String(file.name ?? ""))};base64,${file.data}`;
}

/**
 * Asks for an image: the desktop's file dialog, or in a browser the given file input (its answer
 * arrives through the input's change event, so this then yields null).
 * @param {HTMLInputElement} input
 * @returns {Promise<string | null>} the chosen image as a data URL in desktop mode
 */
export async function chooseImage(input) {
  if (!window.isDesktopApp) {
    input.value = "";
    input.click();
    return null;
  }
  try {
    const file = await DesktopAPI.openImageDialog();
    return file ? fileRecordToDataUrl(file) : null;
  } catch (error) {
    console.error("[Elements] the image dialog failed", error);
    showToast(IMAGE_UNREADABLE_MESSAGE, "error");
    return null;
  }
}

/**
 * A hidden chooser of PNG and JPEG files that hands the chosen file on as a data URL.
 * @param {string} id
 * @param {(data: string) => void} chosen
 * @returns {HTMLInputElement}
 */
export function createImageInput(id, chosen) {
  const input = document.createElement("input");
  input.type = "file";
  input.id = id;
  input.accept = "image/png,image/jpeg";
  input.hidden = true;
  input.addEventListener("change", () => {
    const file = input.files?.[0];
    if (!file) return;
    readAsDataUrl(file).then(chosen, (error) => {
      console.error("[Elements] the chosen file cannot be read", error);
      showToast(IMAGE_UNREADABLE_MESSAGE, "error");
    });
  });
  return input;
}

/**
 * @param {any} record
 * @param {HTMLElement} pageView
 * @returns {HTMLElement}
 */
export function renderImage(record, pageView) {
  return renderImageElement(MAP, record, pageView, { label: "picture", className: "picture-element" });
}

registerElementKind({ map: MAP, label: "picture", render: renderImage, resizeRule: IMAGE_RESIZE_RULE });

/** Wires the Image tool: its button opens the file chooser, a chosen file becomes a picture. */
export function initPictures() {
  const panels = document.getElementById("element-tool-panels") ?? document.body;
  const input = createImageInput(FILE_INPUT_ID, (data) => void insertImage(data));
  panels.append(input);
  document.getElementById("image-mode")?.addEventListener("click", async () => {
    const data = await chooseImage(input);
    if (data) await insertImage(data);
  });
}
