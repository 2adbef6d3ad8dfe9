/**
 * The names the editor publishes on the page: the functions and state other features and the
 * automation code reach by name. State is published as accessors, so readers always see the live
 * value and the maps stay the same objects.
 */
import { setDecryptedPdfDataValue } from "../model/document_state.js";
import {
  loadFontFace,
  measureTextMetrics,
  preloadFontVariants,
  registerAllFontFaces,
} from "./text_display/font_faces.js";
import { generatePDF } from "../export/generate_pdf.js";
import { getActualTextLines } from "./text_display/text_lines.js";
import { pageExportContext } from "./text_display/view_measurements.js";
import { FONT_MANIFEST } from "../model/font_manifest.js";
import { generateId } from "../model/ids.js";
import {
  LARGE_PDF_EAGER_CANVAS_PAGES,
  LARGE_PDF_LAZY_CANVAS_PAGE_THRESHOLD,
  LAZY_PDF_CANVAS_ROOT_MARGIN,
} from "../model/page_geometry.js";
import { clonePdfByteArray, looksLikePdfData } from "../model/pdf_bytes.js";
import { session } from "../model/session.js";
import { calculateZoomScale } from "../model/zoom.js";
import { bytesToBase64 } from "../platform/base64.js";
import { DesktopAPI } from "../platform/desktop_api.js";
import { nativeSaveOrDownload } from "../platform/native_save.js";
import { resetEditor } from "./editor_session.js";
import { loadPdf, sessionFontTable } from "./load_pdf.js";
import { resetModes, toggleTextSelection } from "./modes.js";
import { renderPdfPageOnCanvas } from "./render_queue.js";
import { copySelectedElement, duplicateSelectedElement, pasteElement } from "./elements/clipboard.js";
import { deleteSelectedElement } from "./elements/element_removal.js";
import { rerenderAnnotations } from "./elements/element_views.js";
import { renderDrawing, saveDrawing } from "./elements/drawing.js";
import { finalizeMarkup, renderMarkup } from "./elements/markup.js";
import { insertImage, renderImage } from "./elements/picture.js";
import { startRectPlacement } from "./elements/rect_placement.js";
import { insertRedactInViewport, renderBlackBox } from "./elements/redaction_box.js";
import { insertShape, renderShape } from "./elements/shape.js";
import { insertSignature, renderSignature } from "./elements/signature.js";
import { insertTable, renderTable } from "./elements/table.js";
import { addBlankPage } from "./pages/blank_pages.js";
import { CorvexHandoff } from "./pages/handoff.js";
import {
  appendMultiplePdfs,
  createBlankPdf,
  processSelectedFiles,
  restorePageLayoutAfterReload,
} from "./pages/open_files.js";
import { deletePageDirectly, deleteSelectedPreviewPages, reorderPages } from "./pages/page_order.js";
import { PdfPasswordCancelledError, promptForPdfOpenPassword } from "./pages/password_dialog.js";
import { rotateAllPages, rotateCurrentPage, setPageRotation } from "./pages/rotation.js";
import { openSplitDialog } from "./pages/split_dialog.js";
import { applyOcrToPdfDoc } from "../ocr/apply_ocr.js";
import { addOcrTextLayer } from "../ocr/ocr_layer.js";
import { collectOcrBlocks } from "../model/ocr_blocks.js";
import { generateSelfSignedCertificate, loadSigningCredentials } from "../signing/signing_credentials.js";
import { generateSigningKeyPair } from "../signing/signing_keys.js";
import { signPdfPureJs } from "../signing/sign_pdf.js";
import { verifyPdfSignatures } from "../signing/verify_signatures.js";
import { editorBridge } from "../convert/inspect_dialog.js";
import { getSelectedElement, getSelectedElements } from "./elements/selection.js";
import { insertTextboxInViewport, renderAnnotation } from "./elements/text_box.js";
import { getCurrentState, historyDepth, getStateVersion, redo, restoreState, saveUndoState, undo } from "./history.js";
import { MAX_UNDO_STATES } from "../model/history.js";
import { renderWatermarkPreview } from "../decorations/watermark_preview.js";
import { applyTheme, initTheme } from "./theme.js";
import { showToast } from "./toast.js";
import {
  redactSearchMatches,
  replaceAllMatches,
  replaceMatchAt,
  runSearch,
  searchNext,
  searchPrev,
} from "../text/find_bar.js";
import {
  getMostVisibleEditorPage,
  rerenderPagesAtZoom,
  scheduleRerenderPagesAtZoom,
  scrollToPage,
  updateScaleFactors,
  updateZoom,
  zoomIn,
  zoomOut,
  zoomReset,
} from "./viewport.js";

const FUNCTIONS = {
  DesktopAPI,
  bytesToBase64,
  nativeSaveOrDownload,
  generatePDF: (options, context = pageExportContext()) => generatePDF(options, context),
  FONT_MANIFEST,
  loadFontFace,
  preloadFontVariants,
  registerAllFontFaces,
  measureTextMetrics,
  getActualTextLines,
  insertTextboxInViewport,
  renderAnnotation,
  deleteSelectedElement,
  copySelectedElement,
  pasteElement,
  duplicateSelectedElement,
  rerenderAnnotations,
  insertSignature,
  renderSignature,
  insertImage,
  renderImage,
  saveDrawing,
  renderDrawing,
  finalizeMarkup,
  renderMarkup,
  insertTable,
  renderTable,
  insertShape,
  renderShape,
  insertRedactInViewport,
  renderBlackBox,
  startRectPlacement,
  processSelectedFiles,
  createBlankPdf,
  appendMultiplePdfs,
  restorePageLayoutAfterReload,
  promptForPdfOpenPassword,
  PdfPasswordCancelledError,
  CorvexHandoff,
  openSplitDialog,
  addOcrTextLayer,
  applyOcrToPdfDoc,
  collectOcrBlocks,
  signPdfPureJs,
  generateSigningKeyPair,
  generateSelfSignedCertificate: (commonName, keyPair) => generateSelfSignedCertificate(commonName, keyPair),
  loadSigningCredentials: () => loadSigningCredentials(),
  verifyPdfSignatures: (bytes) => verifyPdfSignatures(bytes),
  CorvexPdfEditorBridge: editorBridge,
  deletePageDirectly,
  deleteSelectedPreviewPages,
  reorderPages,
  setPageRotation,
  rotateCurrentPage,
  rotateAllPages,
  addBlankPage,
  saveUndoState,
  getCurrentState,
  restoreState,
  undo,
  redo,
  MAX_UNDO_STATES,
  renderWatermarkPreview,
  loadPdf,
  resetEditor,
  resetModes,
  toggleTextSelection,
  generateId,
  clonePdfByteArray,
  looksLikePdfData,
  setDecryptedPdfDataValue: (bytes, options) => setDecryptedPdfDataValue(session, bytes, options),
  getMostVisibleEditorPage,
  scrollToPage,
  updateScaleFactors,
  zoomIn,
  zoomOut,
  zoomReset,
  updateZoom,
  calculateZoomScale,
  renderPdfPageOnCanvas,
  scheduleRerenderPagesAtZoom,
  rerenderPagesAtZoom,
  showToast,
  performSearch: (query, options) => runSearch(query, options),
  searchNext,
  searchPrev,
  replaceMatch: replaceMatchAt,
  replaceAllMatches,
  redactSearchMatches,
  applyTheme,
  initTheme,
  LARGE_PDF_LAZY_CANVAS_PAGE_THRESHOLD,
  LARGE_PDF_EAGER_CANVAS_PAGES,
  LAZY_PDF_CANVAS_ROOT_MARGIN,
};

/** Session values readable (and, where other features set them, writable) by name. */
const STATE = {
  decryptedPdfData: { get: () => session.decryptedPdfData },
  currentPdf: { get: () => session.currentPdf },
  pdfDoc: { get: () => session.pdfDoc, set: (value) => (session.pdfDoc = value) },
  docxExportSourcePdfData: { get: () => session.docxExportSourcePdfData },
  originalDocxExportSourcePdfData: { get: () => session.originalDocxExportSourcePdfData },
  originalPDFFilename: { get: () => session.originalPDFFilename },
  hasUnsavedChanges: {
    get: () => session.hasUnsavedChanges,
    set: (value) => (session.hasUnsavedChanges = Boolean(value)),
  },
  currentPageNum: { get: () => session.currentPageNum },
  currentZoom: { get: () => session.currentZoom },
  __corvexPagesLoading: { get: () => session.pagesLoading },
  sessionFontTable: { get: () => sessionFontTable.toObject() },
  watermarkSettings: { get: () => session.watermarkSettings },
  pageNumberSettings: { get: () => session.pageNumberSettings },
  storedMetadata: { get: () => session.storedMetadata, set: (value) => (session.storedMetadata = value) },
  formFields: { get: () => session.formFields },
  isPasswordProtected: { get: () => session.isPasswordProtected },
  stateVersion: { get: getStateVersion },
  isUndoRedoInProgress: { get: () => historyDepth().inProgress },
  selectedElement: { get: getSelectedElement },
  selectedElements: { get: getSelectedElements },
};

/** Publishes the editor's names on window. */
export function publishGlobals() {
  Object.assign(window, FUNCTIONS);
  for (const [name, accessor] of Object.entries(STATE)) {
    Object.defineProperty(window, name, { ...accessor, configurable: true, enumerable: true });
  }
  for (const [name, map] of Object.entries(session.maps)) {
    Object.defineProperty(window, name, { get: () => map, configurable: true, enumerable: true });
  }
}
