/**
 * Signatures and pictures: the signature pad's surface and how its drawing is trimmed, where a new
 * signature or picture lands in the visible part of a page, and their records. Screen geometry is
 * in pixels relative to the page view's top-left; records are in base units (screen ÷ zoom).
 */

/** The signature pad's drawing surface, pad units (one unit is one CSS pixel of the dialog). */
export const SIGNATURE_PAD = Object.freeze({ width: 536, height: 200, strokeWidth: 3 });
/** Backing pixels per pad unit at least, so that a signature carries about 300 dots per inch. */
export const MIN_PAD_BACKING_SCALE = 300 / 96;
/** Transparent pixels kept around the ink when the pad is trimmed. */
export const TRIM_MARGIN_PX = 10;
/** A new picture's width, base units. */
export const PICTURE_WIDTH = 200;
/** Distance kept from the page's edges when a new element is placed, screen pixels. */
export const PLACEMENT_MARGIN = 10;
/** Windows at most this wide are narrow: a new signature takes at most 80 % of the visible width. */
export const NARROW_WINDOW_PX = 768;
const NARROW_WIDTH_SHARE = 0.8;

/**
 * @typedef {{left: number, top: number, width: number, height: number}} Rect
 * @typedef {{x: number, y: number, width: number, height: number}} PixelRect
 * @typedef {{width: number, height: number}} Size
 */

/**
 * @param {number | undefined} devicePixelRatio
 * @returns {number} backing pixels per pad unit
 */
export function padBackingScale(devicePixelRatio) {
  return Math.max(Number(devicePixelRatio) || 1, MIN_PAD_BACKING_SCALE);
}

/**
 * The bounding box of every pixel that is not fully transparent.
 * @param {Uint8ClampedArray | Uint8Array} rgba pixels, four bytes each, row by row
 * @param {number} width
 * @param {number} height
 * @returns {{left: number, top: number, right: number, bottom: number} | null} inclusive pixel
 *   edges, or null when every pixel is transparent
 */
export function inkBounds(rgba, width, height) {
  let left = width;
  let top = height;
  let right = -1;
  let bottom = -1;
  for (let y = 0; y < height; y += 1) {
    const row = y * width * 4;
    for (let x = 0; x < width; x += 1) {
      if (rgba[row + x * 4 + 3] === 0) continue;
      if (x < left) left = x;
      if (x > right) right = x;
      if (y < top) top = y;
      bottom = y;
    }
  }
  return right < 0 ? null : { left, top, right, bottom };
}

/**
 * The part of the pad a signature keeps: its ink with a margin on every side, within the surface;
 * an empty pad keeps one pixel.
 * @param {{left: number, top: number, right: number, bottom: number} | null} ink inclusive edges
 * @param {Size} surface backing pixels
 * @param {number} [margin]
 * @returns {PixelRect}
 */
export function trimRect(ink, surface, margin = TRIM_MARGIN_PX) {
  if (!ink) return { x: 0, y: 0, width: 1, height: 1 };
  const x = Math.max(0, ink.left - margin);
  const y = Math.max(0, ink.top - margin);
  const right = Math.min(surface.width, ink.right + 1 + margin);
  const bottom = Math.min(surface.height, ink.bottom + 1 + margin);
  return { x, y, width: right - x, height: bottom - y };
}

/**
 * @param {Size} pixels the trimmed image
 * @param {number} backingScale backing pixels per pad unit
 * @returns {Size} the signature's size in base units
 */
export function signatureSize(pixels, backingScale) {
  return { width: pixels.width / backingScale, height: pixels.height / backingScale };
}

/**
 * On a narrow window a signature is at most 80 % as wide as the visible part of its page, its
 * height scaled alike.
 * @param {Size} size base units
 * @param {{windowWidth: number, visibleWidth: number, zoom: number}} where visible width in screen pixels
 * @returns {Size} base units
 */
export function fitSignatureToWindow(size, { windowWidth, visibleWidth, zoom }) {
  if (windowWidth > NARROW_WINDOW_PX) return size;
  const widest = (NARROW_WIDTH_SHARE * visibleWidth) / zoom;
  if (size.width <= widest || size.width <= 0) return size;
  const factor = widest / size.width;
  return { width: size.width * factor, height: size.height * factor };
}

/**
 * An image taken as a signature keeps its natural size (a pixel per base unit), made smaller when
 * it would not fit on its page within the margins.
 * @param {Size} natural pixels
 * @param {Size} page base units
 * @returns {Size} base units
 */
export function imageSignatureSize(natural, page) {
  const room = { width: page.width - 2 * PLACEMENT_MARGIN, height: page.height - 2 * PLACEMENT_MARGIN };
  const factor = Math.min(1, room.width / natural.width, room.height / natural.height);
  return { width: natural.width * factor, height: natural.height * factor };
}

/**
 * Where a new signature lands: centred horizontally in the visible part of its page and centred on
 * the visible part's upper third, at least 10 pixels inside the page's left and top edges and, when
 * there is room, inside its right and bottom ones.
 * @param {Rect} visible the visible part of the page, screen pixels relative to the page
 * @param {Size} page the page view's size, screen pixels
 * @param {Size} size the signature, base units
 * @param {number} zoom
 * @returns {{x: number, y: number}} base units
 */
export function signaturePlacement(visible, page, size, zoom) {
  const width = size.width * zoom;
  const height = size.height * zoom;
  const left = visible.left + visible.width / 2 - width / 2;
  const top = visible.top + visible.height / 3 - height / 2;
  const clamp = (value, far) => Math.max(PLACEMENT_MARGIN, Math.min(value, far - PLACEMENT_MARGIN));
  return { x: clamp(left, page.width - width) / zoom, y: clamp(top, page.height - height) / zoom };
}

/**
 * Where a new picture lands: its left edge 100 pixels left of the visible part's centre, its top 50
 * pixels above the visible part's upper third, each at least 10 pixels into the page.
 * @param {Rect} visible screen pixels relative to the page
 * @param {number} zoom
 * @returns {{x: number, y: number}} base units
 */
export function picturePlacement(visible, zoom) {
  const left = Math.max(PLACEMENT_MARGIN, visible.left + visible.width / 2 - 100);
  const top = Math.max(PLACEMENT_MARGIN, visible.top + visible.height / 3 - 50);
  return { x: left / zoom, y: top / zoom };
}

/**
 * The part of a page that shows inside a frame (the viewport), relative to the page.
 * @param {{left: number, top: number, right: number, bottom: number}} page client pixels
 * @param {{left: number, top: number, right: number, bottom: number}} frame client pixels
 * @returns {Rect | null} null when no part shows
 */
export function visiblePart(page, frame) {
  const left = Math.max(page.left, frame.left);
  const top = Math.max(page.top, frame.top);
  const width = Math.min(page.right, frame.right) - left;
  const height = Math.min(page.bottom, frame.bottom) - top;
  if (width <= 0 || height <= 0) return null;
  return { left: left - page.left, top: top - page.top, width, height };
}

/**
 * @param {string} data a data URL
 * @returns {"jpeg" | "png"} how the export embeds the picture
 */
export function pictureFormat(data) {
  return data.startsWith("data:image/jpeg") ? "jpeg" : "png";
}

/**
 * @param {{id: string, data: string, x: number, y: number, naturalWidth: number, naturalHeight: number}} given
 * @returns {{id: string, x: number, y: number, width: number, height: number, data: string,
 *   format: "jpeg" | "png", rotation: number}} a picture 200 units wide in its natural proportions
 */
export function createPictureRecord({ id, data, x, y, naturalWidth, naturalHeight }) {
  const height = naturalWidth > 0 ? (PICTURE_WIDTH * naturalHeight) / naturalWidth : PICTURE_WIDTH;
  return { id, x, y, width: PICTURE_WIDTH, height, data, format: pictureFormat(data), rotation: 0 };
}

/**
 * @param {{id: string, data: string, x: number, y: number, width: number, height: number}} given
 * @returns {{id: string, x: number, y: number, width: number, height: number, data: string, rotation: number}}
 */
export function createSignatureRecord({ id, data, x, y, width, height }) {
  return { id, x, y, width, height, data, rotation: 0 };
}

const SIGNATURES = [
  { type: "image/png", bytes: [0x89, 0x50, 0x4e, 0x47] },
  { type: "image/jpeg", bytes: [0xff, 0xd8, 0xff] },
  { type: "image/gif", bytes: [0x47, 0x49, 0x46, 0x38] },
  { type: "image/bmp", bytes: [0x42, 0x4d] },
];
const BY_EXTENSION = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  bmp: "image/bmp",
};

/**
 * The media type of an image file: from its first bytes, else from its name.
 * @param {Uint8Array} head the file's first bytes (12 are enough)
 * @param {string} name
 * @returns {string}
 */
export function imageMediaType(head, name) {
  const found = SIGNATURES.find(({ bytes }) => bytes.every((byte, index) => head[index] === byte));
  if (found) return found.type;
  const isWebp =
    String.fromCharCode(...head.subarray(0, 4)) === "RIFF" && String.fromCharCode(...head.subarray(8, 12)) === "WEBP";
  if (isWebp) return "image/webp";
  const extension = name.slice(name.lastIndexOf(".") + 1).toLowerCase();
  return BY_EXTENSION[extension] ?? "image/png";
}
