/**
 * Signatures (the `signatures` map): a PNG from the signature pad (or an image taken as a
 * signature), shown like a picture and inserted on the current page, centred in its visible part
 * on the upper third.
 */
import { generateId } from "../../model/ids.js";
import {
  createSignatureRecord,
  fitSignatureToWindow,
  imageSignatureSize,
  signaturePlacement,
} from "../../model/pictures.js";
import { session } from "../../model/session.js";
import { getPageViews } from "../dom.js";
import { getMostVisibleEditorPage } from "../viewport.js";
import { registerElementKind } from "./element_views.js";
import { IMAGE_RESIZE_RULE, addImageElement, loadImage, renderImageElement, visibleRectOf } from "./picture.js";

const MAP = "signatures";
const LOOK = { label: "signature", className: "signature-element" };

/**
 * @param {any} record
 * @param {HTMLElement} pageView
 * @returns {HTMLElement}
 */
export function renderSignature(record, pageView) {
  return renderImageElement(MAP, record, pageView, LOOK);
}

/** @returns {HTMLElement | undefined} the view of the current page (else the page most in view) */
function currentPageView() {
  return getPageViews()[session.currentPageNum - 1] ?? getMostVisibleEditorPage()?.pageView;
}

/**
 * Inserts a signature on the current page: centred horizontally in the page's visible part and
 * centred on its upper third, kept 10 pixels inside the page; on a narrow window at most 80 % as
 * wide as the visible part. The new signature is selected.
 * @param {string} data a PNG data URL
 * @param {{width: number, height: number}} size base units
 * @returns {Promise<any | null>} the record, or null when no page is open or the image does not decode
 */
export async function insertSignature(data, size) {
  const pageView = currentPageView();
  if (!pageView) return null;
  try {
    await loadImage(data);
  } catch (error) {
    console.error("[Elements] the signature image cannot be decoded", error);
    return null;
  }
  const zoom = session.currentZoom;
  const visible = visibleRectOf(pageView);
  const page = { width: pageView.clientWidth, height: pageView.clientHeight };
  const onPage = imageSignatureSize(size, { width: page.width / zoom, height: page.height / zoom });
  const fitted = fitSignatureToWindow(onPage, { windowWidth: window.innerWidth, visibleWidth: visible.width, zoom });
  const record = createSignatureRecord({
    id: generateId(),
    data,
    ...signaturePlacement(visible, page, fitted, zoom),
    ...fitted,
  });
  addImageElement(MAP, record, pageView, LOOK);
  return record;
}

registerElementKind({ map: MAP, label: "signature", render: renderSignature, resizeRule: IMAGE_RESIZE_RULE });
