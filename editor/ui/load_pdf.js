/**
 * loadPdf: turns the working document into page views (raster, text layer, form layer), builds the
 * session font table and restores the tool, zoom and scroll position.
 */
import { loadFontFace } from "./text_display/font_faces.js";
import { ensurePageLists, setDecryptedPdfDataValue } from "../model/document_state.js";
import { SessionFontTable } from "../model/font_table.js";
import { clonePdfByteArray, looksLikePdfData } from "../model/pdf_bytes.js";
import { CSS_UNITS, rendersEagerly, totalRotation } from "../model/page_geometry.js";
import { session } from "../model/session.js";
import { calculateZoomScale, clampZoom } from "../model/zoom.js";
import { editorViewport, getPageViews, pageContainer } from "./dom.js";
import { observeLazyPage, resetLazyRendering } from "./lazy_render.js";
import { getActiveTool, markEditedSpans, modeClassOf, restoreTool } from "./modes.js";
import {
  applyZoomToPageView,
  buildFormLayer,
  buildTextLayer,
  createPageView,
  pageParts,
  renderPageRaster,
} from "./page_view.js";
import { openPdfDocument } from "./pdfjs.js";
import { promptForPdfOpenPassword } from "./pages/password_dialog.js";
import { renderPageElements } from "./elements/element_views.js";
import { showToast } from "./toast.js";
import { scrollToPage, trackCurrentPage, updateScaleFactors, updateZoom } from "./viewport.js";

export const OPEN_FAILED_MESSAGE = "This PDF could not be opened. The file may be damaged or incomplete.";
const NARROW_WINDOW = 1024;

/** The session font table of the open document. */
export let sessionFontTable = new SessionFontTable();

/** @param {boolean} incorrect @returns {Promise<string | null>} null abandons the open */
function askPassword(incorrect) {
  return promptForPdfOpenPassword({ filename: session.originalPDFFilename, retry: incorrect });
}

/** @param {boolean} visible */
function showLoading(visible) {
  const overlay = document.getElementById("loading-overlay");
  if (overlay) overlay.hidden = !visible;
}

/** Shows the editor instead of the start screen and enables the tools. */
function showEditor() {
  document.getElementById("start-screen").hidden = true;
  editorViewport().hidden = false;
  for (const button of document.querySelectorAll(".needs-document"))
    /** @type {HTMLButtonElement} */ (button).disabled = false;
}

/**
 * Reads the page's text, feeds its fonts to the session table and builds the text layer.
 * @param {any} page @param {HTMLElement} view @param {number} rotation
 */
async function addTextLayer(page, view, rotation) {
  const textContent = await page.getTextContent();
  const fontObjectOf = (name) => (page.commonObjs.has(name) ? page.commonObjs.get(name) : null);
  for (const item of textContent.items) {
    if (!item.fontName || sessionFontTable.idOf(item.fontName)) continue;
    const id = sessionFontTable.add(
      item.fontName,
      textContent.styles[item.fontName] ?? null,
      fontObjectOf(item.fontName),
    );
    // The look-alike face is loaded in the background for edits of this text; a failure is only logged.
    const { matchedFont, variant } = /** @type {import("../model/font_table.js").FontRecord} */ (
      sessionFontTable.get(id)
    );
    void loadFontFace(matchedFont, variant);
  }
  const fontIdOf = (name) =>
    sessionFontTable.idOf(name) ?? sessionFontTable.add(name, textContent.styles[name] ?? null, fontObjectOf(name));
  await buildTextLayer(page, view, textContent, rotation, fontIdOf);
}

/**
 * Builds one page view: raster (now or lazily), text layer, form layer.
 * @param {any} pdf @param {number} pageIndex 1-based
 * @param {{eager: boolean, zoom: number}} options
 * @returns {Promise<HTMLElement>}
 */
async function buildPageView(pdf, pageIndex, { eager, zoom }) {
  const page = await pdf.getPage(pageIndex);
  const rotation = totalRotation(page.rotate, session.maps.pageRotations[pageIndex]);
  const base = page.getViewport({ scale: CSS_UNITS, rotation });
  const view = createPageView({
    pageNum: pageIndex,
    originalPage: pageIndex,
    baseWidth: base.width,
    baseHeight: base.height,
    rotation,
    modeClass: modeClassOf(getActiveTool()),
  });
  view.dataset.canvasRenderState = eager ? "rendering" : "pending";
  if (!eager) {
    const { raster } = pageParts(view);
    raster.width = 1;
    raster.height = 1;
  }
  applyZoomToPageView(view, zoom);
  if (eager) {
    // Rendering first loads the page's fonts, so the font table sees their real names.
    try {
      const done = await renderPageRaster(page, view, zoom, rotation);
      view.dataset.canvasRenderState = done ? "rendered" : "pending";
    } catch (error) {
      view.dataset.canvasRenderState = "error";
      console.error("[Render] page", pageIndex, error);
    }
  }

  await addTextLayer(page, view, rotation);
  markEditedSpans(view);
  await buildFormLayer(pdf, page, view, rotation);
  return view;
}

/**
 * Builds one page view and appends it.
 * @param {any} pdf @param {number} pageIndex 1-based
 */
async function addPageView(pdf, pageIndex) {
  const eager = rendersEagerly(pdf.numPages, pageIndex);
  const view = await buildPageView(pdf, pageIndex, { eager, zoom: session.currentZoom });
  pageContainer().append(view);
  if (!eager) observeLazyPage(view);
  ensurePageLists(session, pageIndex);
  renderPageElements(view);
}

/**
 * Brings deleted pages back (undo): each is rendered again from the working document and put
 * before the first shown page that comes after it in the target order.
 * @param {number[]} pages original page numbers
 * @param {number[]} order original page numbers in the wanted display order
 */
export async function restoreDeletedPages(pages, order) {
  const pdf = session.currentPdf;
  if (!pdf) return;
  for (const pageIndex of pages) {
    if (pageIndex > pdf.numPages) continue;
    const view = await buildPageView(pdf, pageIndex, { eager: true, zoom: session.currentZoom });
    if (session.currentPdf !== pdf) return;
    const place = order.indexOf(pageIndex);
    const next = getPageViews().find((shown) => order.indexOf(Number(shown.dataset.originalPage)) > place);
    pageContainer().insertBefore(view, next ?? null);
    ensurePageLists(session, pageIndex);
  }
  updateScaleFactors();
  trackCurrentPage();
}

/** On narrow windows the first page is fitted whole. */
function fitFirstPageOnNarrowWindow() {
  if (window.innerWidth > NARROW_WINDOW) return;
  const raster = getPageViews()[0]?.querySelector("canvas");
  if (!raster) return;
  const viewport = editorViewport();
  const content = { width: Number(raster.dataset.baseWidth), height: Number(raster.dataset.baseHeight) };
  const container = { width: viewport.clientWidth, height: viewport.clientHeight };
  session.currentZoom = clampZoom(calculateZoomScale("page-fit", container, content, false));
}

/**
 * Loads a document into the editor. Element maps are kept: their records belong to the pages again.
 * @param {Uint8Array | ArrayBuffer | {data: Uint8Array | ArrayBuffer}} source
 * @param {object | null} [objectModelHandle] becomes pdfDoc
 * @returns {Promise<boolean>} whether the document was opened
 */
export async function loadPdf(source, objectModelHandle = null) {
  showLoading(true);
  let opening = null;
  try {
    const data = source && "data" in source ? source.data : source;
    // PDF.js takes ownership of (detaches) the buffer it is given, so it gets its own copy; the
    // working bytes are stored from the source below. Opening first leaves the editor as it was
    // when the file is damaged.
    const forRenderer = clonePdfByteArray(data) ?? new Uint8Array(0);
    if (forRenderer.length === 0) throw new Error("Unable to load PDF: empty source data");
    const isPdf = looksLikePdfData(forRenderer);
    opening = openPdfDocument(forRenderer, askPassword);
    const pdf = await opening.promise;
    // Values typed into the document's own fields are user changes.
    pdf.annotationStorage.onSetModified = () => {
      session.hasUnsavedChanges = true;
    };

    setDecryptedPdfDataValue(session, data, { refreshDocxSource: isPdf, forceDocxSource: true });
    const previousPdf = session.currentPdf;
    session.currentPdf = pdf;
    session.pdfDoc = objectModelHandle;
    if (previousPdf && previousPdf !== pdf) void previousPdf.destroy();
    resetLazyRendering();
    const previousTool = getActiveTool();
    pageContainer().replaceChildren();
    sessionFontTable = new SessionFontTable();
    showEditor();

    session.pagesLoading = true;
    try {
      for (let pageIndex = 1; pageIndex <= pdf.numPages; pageIndex += 1) {
        await addPageView(pdf, pageIndex);
        if (session.currentPdf !== pdf) return false;
      }
    } finally {
      session.pagesLoading = false;
    }

    updateScaleFactors();
    trackCurrentPage();
    restoreTool(previousTool);
    fitFirstPageOnNarrowWindow();
    updateZoom(false);
    scrollToPage(1);
    session.currentPageNum = 1;
    document.dispatchEvent(new CustomEvent("corvexpdf-document-loaded", { detail: { pageCount: pdf.numPages } }));
    return true;
  } catch (error) {
    if (opening?.abandoned()) return false;
    if (opening && session.currentPdf === null) void opening.destroy();
    console.error("[PDF] load failed", error);
    showToast(OPEN_FAILED_MESSAGE, "error");
    const message = document.getElementById("start-message");
    if (message && !document.getElementById("start-screen")?.hidden) message.textContent = OPEN_FAILED_MESSAGE;
    return false;
  } finally {
    showLoading(false);
  }
}
