/**
 * What the export reads from the live page: the page views' sizes and rotations, the visual lines
 * of text boxes and table cells and the displayed size of table cells, handed to generatePDF as
 * its context. Views are found by their record's id (`data-element-id` on the element's view); a
 * table's cells carry `data-row` and `data-col`.
 */
import { session } from "../../model/session.js";
import { callCore } from "../../platform/core_client.js";
import { getPageViews } from "../dom.js";
import { collectTextEdits } from "../../text/edit_records.js";
import { editedSpanRequests, hasPendingTextEdits } from "../../text/edited_spans.js";
import { buildPendingPiiAnnotationTextOverrides } from "../../text/pii_queue.js";
import { piiState } from "../../text/pii_state.js";
import { getActualTextLines } from "./text_lines.js";

/**
 * @param {string} id
 * @returns {HTMLElement | null} the view of the element with this id
 */
export function findElementView(id) {
  if (typeof id !== "string" || id === "") return null;
  return document.querySelector(`.overlay-element[data-element-id="${CSS.escape(id)}"]`);
}

/**
 * @param {any} record a text box record (or a copy that lost its view reference)
 * @returns {HTMLTextAreaElement | null}
 */
function textBoxField(record) {
  const own = record?.textarea;
  if (own instanceof HTMLTextAreaElement && own.isConnected) return own;
  return findElementView(record?.id)?.querySelector("textarea") ?? null;
}

/** @type {import("../../export/generate_pdf.js").ViewMeasurements} */
export const pageMeasurements = {
  textBox(record) {
    const field = textBoxField(record);
    return field ? { text: field.value, ...getActualTextLines(field) } : null;
  },
  tableCells(record) {
    const view = findElementView(record?.id);
    if (!view) return null;
    /** @type {any[][]} */
    const rows = [];
    for (const cell of view.querySelectorAll("[data-row][data-col]")) {
      const element = /** @type {HTMLElement} */ (cell);
      const row = Number(element.dataset.row);
      const col = Number(element.dataset.col);
      if (!Number.isInteger(row) || !Number.isInteger(col)) continue;
      rows[row] ??= [];
      // Fractional sizes: offsets round to whole pixels, and the record would drift on every export.
      const { width, height } = element.getBoundingClientRect();
      rows[row][col] = {
        width,
        height,
        text: element.innerText,
        ...getActualTextLines(element),
      };
    }
    return rows;
  },
};

/** @returns {import("../../export/generate_pdf.js").PageViewRecord[]} the page views, in display order */
export function readPageViews() {
  return getPageViews().map((view) => {
    const raster = /** @type {HTMLElement | null} */ (view.querySelector(":scope > .page-raster"));
    const textLayer = /** @type {HTMLElement | null} */ (view.querySelector(":scope > .textLayer"));
    return {
      originalPage: Number(view.dataset.originalPage),
      isBlank: view.dataset.isBlank === "true",
      baseWidth: Number(raster?.dataset.baseWidth ?? 0),
      baseHeight: Number(raster?.dataset.baseHeight ?? 0),
      rotation: Number(textLayer?.dataset.mainRotation ?? 0),
    };
  });
}

/**
 * The edited spans of the pages on screen and the queued sensitive-data redactions.
 * @returns {Promise<import("../../text/edit_records.js").TextEdits>}
 */
async function pageTextEdits() {
  if (!hasPendingTextEdits()) return { editRecords: [], editTextItems: {}, annotationTextOverrides: {} };
  return collectTextEdits({
    pdf: session.currentPdf,
    spanRequests: editedSpanRequests(),
    queuedRedactions: piiState.pendingPiiRedactions,
    annotationTextOverrides: buildPendingPiiAnnotationTextOverrides(session.maps.annotations),
  });
}

/** @returns {import("../../export/generate_pdf.js").ExportContext} the export's view of this page */
export function pageExportContext() {
  return { state: session, pageViews: readPageViews, callCore, measure: pageMeasurements, textEdits: pageTextEdits };
}
