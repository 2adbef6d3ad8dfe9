/**
 * The signature pad: a dialog with a drawing surface of 536 × 200 units, backed by at least
 * 300/96 pixels per unit so the signature keeps about 300 dots per inch. Strokes follow the pointer
 * (mouse, pen or finger) segment by segment. Insert trims the drawing to its ink plus a 10-pixel
 * margin and hands it on as a PNG; Upload image takes an image file as the signature instead.
 * Closing the dialog, by any way, empties the pad.
 */
import { SIGNATURE_PAD, inkBounds, padBackingScale, signatureSize, trimRect } from "../../model/pictures.js";
import { showToast } from "../toast.js";
import { IMAGE_UNREADABLE_MESSAGE, chooseImage, createImageInput, loadImage } from "./picture.js";
import { insertSignature } from "./signature.js";

/**
 * @typedef {(data: string, size: {width: number, height: number}) => void} SignatureTarget where
 *   a finished signature goes: a PNG data URL and its size in base units
 */

/**
 * @typedef {object} Pad
 * @property {HTMLDialogElement} dialog
 * @property {HTMLCanvasElement} surface
 * @property {HTMLInputElement} upload
 * @property {number} scale backing pixels per pad unit
 * @property {SignatureTarget} target
 */

/** @type {Pad | null} */
let pad = null;

/**
 * @param {string} text
 * @param {string} action
 * @returns {HTMLButtonElement}
 */
function button(text, action) {
  const element = document.createElement("button");
  element.type = "button";
  element.textContent = text;
  element.dataset.action = action;
  return element;
}

/** @param {Pad} current empties the surface and sizes its backing store for this screen */
function resetSurface(current) {
  current.scale = padBackingScale(window.devicePixelRatio);
  current.surface.width = Math.round(SIGNATURE_PAD.width * current.scale);
  current.surface.height = Math.round(SIGNATURE_PAD.height * current.scale);
  const context = /** @type {CanvasRenderingContext2D} */ (current.surface.getContext("2d"));
  context.setTransform(current.scale, 0, 0, current.scale, 0, 0);
  Object.assign(context, {
    lineWidth: SIGNATURE_PAD.strokeWidth,
    lineCap: "round",
    lineJoin: "round",
    strokeStyle: "#000000",
  });
}

/**
 * @param {HTMLCanvasElement} surface
 * @param {PointerEvent} event
 * @returns {{x: number, y: number}} pad units
 */
function padPoint(surface, event) {
  // The drawing area is the content box, inside the surface's border.
  const box = surface.getBoundingClientRect();
  return {
    x: ((event.clientX - box.left - surface.clientLeft) * SIGNATURE_PAD.width) / surface.clientWidth,
    y: ((event.clientY - box.top - surface.clientTop) * SIGNATURE_PAD.height) / surface.clientHeight,
  };
}

/** @param {HTMLCanvasElement} surface draws a stroke segment by segment while the pointer is down */
function attachDrawing(surface) {
  /** @type {{x: number, y: number} | null} */
  let last = null;
  surface.addEventListener("pointerdown", (event) => {
    if (event.pointerType === "mouse" && event.button !== 0) return;
    event.preventDefault();
    surface.setPointerCapture(event.pointerId);
    last = padPoint(surface, event);
  });
  surface.addEventListener("pointermove", (event) => {
    if (!last) return;
    const point = padPoint(surface, event);
    const context = /** @type {CanvasRenderingContext2D} */ (surface.getContext("2d"));
    context.beginPath();
    context.moveTo(last.x, last.y);
    context.lineTo(point.x, point.y);
    context.stroke();
    last = point;
  });
  const end = () => (last = null);
  surface.addEventListener("pointerup", end);
  surface.addEventListener("pointercancel", end);
}

/**
 * The drawing trimmed to its ink with a 10-pixel margin (an empty pad gives one pixel), as a PNG.
 * @param {HTMLCanvasElement} surface
 * @param {number} scale
 * @returns {{data: string, size: {width: number, height: number}}}
 */
function trimmedDrawing(surface, scale) {
  const context = /** @type {CanvasRenderingContext2D} */ (surface.getContext("2d"));
  const { width, height } = surface;
  const ink = inkBounds(context.getImageData(0, 0, width, height).data, width, height);
  const rect = trimRect(ink, { width, height });
  const trimmed = document.createElement("canvas");
  trimmed.width = rect.width;
  trimmed.height = rect.height;
  trimmed.getContext("2d")?.drawImage(surface, rect.x, rect.y, rect.width, rect.height, 0, 0, rect.width, rect.height);
  return { data: trimmed.toDataURL("image/png"), size: signatureSize(rect, scale) };
}

/**
 * An image file as a signature: re-encoded as PNG at its natural size (one pixel per base unit).
 * @param {string} data a data URL
 * @returns {Promise<{data: string, size: {width: number, height: number}}>}
 */
async function imageAsSignature(data) {
  const image = await loadImage(data);
  const canvas = document.createElement("canvas");
  canvas.width = image.naturalWidth;
  canvas.height = image.naturalHeight;
  canvas.getContext("2d")?.drawImage(image, 0, 0);
  return { data: canvas.toDataURL("image/png"), size: { width: image.naturalWidth, height: image.naturalHeight } };
}

/**
 * @param {Pad} current
 * @param {string} data the chosen image as a data URL
 */
async function useImage(current, data) {
  try {
    const signature = await imageAsSignature(data);
    const { target } = current;
    current.dialog.close();
    target(signature.data, signature.size);
  } catch (error) {
    console.error("[Signature] the chosen image cannot be decoded", error);
    showToast(IMAGE_UNREADABLE_MESSAGE, "error");
  }
}

/** @param {Pad} current */
function insertDrawing(current) {
  const { data, size } = trimmedDrawing(current.surface, current.scale);
  const { target } = current;
  current.dialog.close();
  target(data, size);
}

/** @returns {Pad} the pad's dialog, built on first use */
function buildPad() {
  const dialog = document.createElement("dialog");
  dialog.id = "signature-pad-dialog";
  dialog.className = "signature-pad-dialog";
  const title = document.createElement("h2");
  title.id = "signature-pad-title";
  title.textContent = "Draw your signature";
  dialog.setAttribute("aria-labelledby", title.id);
  const surface = document.createElement("canvas");
  surface.className = "signature-pad-surface";
  surface.setAttribute("aria-label", "Signature pad");
  const actions = document.createElement("div");
  actions.className = "signature-pad-actions";
  const insert = button("Insert", "insert");
  insert.classList.add("primary");
  const spacer = document.createElement("span");
  spacer.className = "signature-pad-spacer";
  actions.append(
    button("Clear", "clear"),
    button("Upload image", "upload"),
    spacer,
    button("Cancel", "cancel"),
    insert,
  );

  /** @type {Pad} */
  const built = {
    dialog,
    surface,
    upload: createImageInput("signature-upload-input", (data) => void useImage(built, data)),
    scale: 1,
    target: () => {},
  };
  dialog.append(title, surface, actions, built.upload);
  attachDrawing(surface);
  actions.addEventListener("click", (event) => {
    const action = /** @type {HTMLElement} */ (event.target).closest?.("button")?.dataset.action;
    if (action === "clear") resetSurface(built);
    else if (action === "cancel") dialog.close();
    else if (action === "insert") insertDrawing(built);
    else if (action === "upload") {
      void chooseImage(built.upload).then((data) => {
        if (data) void useImage(built, data);
      });
    }
  });
  dialog.addEventListener("close", () => resetSurface(built));
  (document.getElementById("element-tool-panels") ?? document.body).append(dialog);
  resetSurface(built);
  return built;
}

/**
 * Opens the signature pad.
 * @param {SignatureTarget} [target] where the signature goes; by default onto the current page
 */
export function openSignaturePad(target = (data, size) => void insertSignature(data, size)) {
  pad ??= buildPad();
  pad.target = target;
  if (pad.dialog.open) return;
  resetSurface(pad);
  pad.dialog.showModal();
}

/** Wires the Signature button; leaving every mode closes the pad. */
export function initSignaturePad() {
  document.getElementById("signature-mode")?.addEventListener("click", () => openSignaturePad());
  document.addEventListener("corvexpdf-modes-reset", () => {
    if (pad?.dialog.open) pad.dialog.close();
  });
}
