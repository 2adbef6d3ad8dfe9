/**
 * The sensitive-data queue of the open document: page-text redactions and text-box redactions
 * waiting for the export, and the preview masks that hide queued text in the editor. Not part of
 * the undo history; cleared when a document is loaded.
 */

/**
 * @typedef {object} QueuedTextRedaction a match in the document's own text, removed on export
 * @property {string} id
 * @property {string} text
 * @property {number} pageNum original page number
 * @property {number} occurrence 1-based occurrence of `text` in the document text
 * @property {string} replacement always empty
 * @property {string} categoryId
 * @property {string} categoryLabel
 * @property {{page: number, itemIndex: number}} [target] the text item that drew the match, when
 *   it lies inside one item
 */

/**
 * @typedef {object} QueuedBoxRedaction a match inside a text box's text, cut out on export
 * @property {string} id
 * @property {string} annotationId
 * @property {number} pageNum
 * @property {number} startIndex
 * @property {number} length
 * @property {string} text
 * @property {string} replacement
 * @property {string} categoryId
 * @property {string} categoryLabel
 */

/**
 * @typedef {{id: string, rect: number[], key: string, zoom: number}} PiiMaskRect rect is
 *   [left, top, right, bottom] in page pixels at `zoom`
 */

export const piiState = {
  /** @type {QueuedTextRedaction[]} */
  pendingPiiRedactions: [],
  /** @type {QueuedBoxRedaction[]} */
  pendingPiiAnnotationRedactions: [],
  /** @type {Record<number, PiiMaskRect[]>} keyed by original page number */
  piiMaskRects: {},
};

/**
 * The preview masks of a page.
 * @param {number} originalPage
 * @returns {PiiMaskRect[]}
 */
export function piiMaskRectsOf(originalPage) {
  return piiState.piiMaskRects[originalPage] ?? [];
}

/** Forgets queues and masks (a document was loaded). */
export function clearPiiRedactionState() {
  piiState.pendingPiiRedactions = [];
  piiState.pendingPiiAnnotationRedactions = [];
  piiState.piiMaskRects = {};
}
