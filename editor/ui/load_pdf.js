/**
 * loadPdf: turns the working document into page views and restores the tool, zoom and scroll
 * position. Every page gets its view (sized from its viewport) and its element views at once; the
 * window is usable as soon as the first page is painted. Rasters, text layers and form layers are
 * made for the pages near the view (lazy_render.js), and the session font table grows as their
 * text is read (session_fonts.js; readDocumentText in document_text.js reads the whole text).
 */
import { ensurePageLists, setDecryptedPdfDataValue } from "../model/document_state.js";
import { openFailureMessage } from "../model/open_messages.js";
import { clonePdfByteArray, looksLikePdfData } from "../model/pdf_bytes.js";
import { CSS_UNITS, LARGE_PDF_EAGER_CANVAS_PAGES, rendersEagerly, totalRotation } from "../model/page_geometry.js";
import { session } from "../model/session.js";
import { calculateZoomScale, clampZoom } from "../model/zoom.js";
import { editorViewport, getPageViews, pageContainer } from "./dom.js";
import { ensurePageLayers, nextFrame, observeLazyPage, queueLazyRender, resetLazyRendering } from "./lazy_render.js";
import { getActiveTool, modeClassOf, restoreTool } from "./modes.js";
import { applyZoomToPageView, createPageView, pageParts, renderPageRaster } from "./page_view.js";
import { openPdfDocument } from "./pdfjs.js";
import { promptForPdfOpenPassword } from "./pages/password_dialog.js";
import { renderPageElements } from "./elements/element_views.js";
import { resetSessionFontTable } from "./session_fonts.js";
import { showToast } from "./toast.js";
import { scrollToPage, trackCurrentPage, updateScaleFactors, updateZoom } from "./viewport.js";
import { clearPiiRedactionState } from "../text/pii_state.js";

export const OPEN_FAILED_MESSAGE = "This PDF could not be opened. The file may be damaged or incomplete.";
const NARROW_WINDOW = 1024;
/** Pages asked of PDF.js at a time while the page shells are made. */
const SHELL_CONCURRENCY = 8;
/** Page views made between two frames while a long document is loaded. */
const SHELLS_PER_FRAME = 50;

export { sessionFontTable } from "./session_fonts.js";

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
 * Creates one page's view without its raster or layers: its size comes from the page's viewport.
 * @param {any} pdf @param {number} pageIndex 1-based @param {number} zoom
 * @returns {Promise<HTMLElement>}
 */
async function createPageShell(pdf, pageIndex, zoom) {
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
  view.dataset.canvasRenderState = "pending";
  const { raster, textLayer } = pageParts(view);
  raster.width = 1;
  raster.height = 1;
  // The text layer covers the page before its spans exist (as PDF.js sizes it when it builds them),
  // so a press or a selection on a page still being built lands on it.
  const { pageWidth, pageHeight } = base.rawDims;
  textLayer.style.width = `calc(var(--total-scale-factor) * ${pageWidth}px)`;
  textLayer.style.height = `calc(var(--total-scale-factor) * ${pageHeight}px)`;
  applyZoomToPageView(view, zoom);
  return view;
}

/**
 * The page shells from `first` on, in page order, with at most SHELL_CONCURRENCY pages asked of
 * PDF.js at a time.
 * @param {any} pdf @param {number} first @param {number} zoom
 * @returns {AsyncGenerator<HTMLElement>}
 */
async function* pageShells(pdf, first, zoom) {
  /** @type {Promise<HTMLElement>[]} */
  const asked = [];
  let next = first;
  const askNext = () => {
    if (next > pdf.numPages) return;
    const shell = createPageShell(pdf, next, zoom);
    shell.catch(() => {}); // a failure is raised when its turn comes; later ones are dropped with the load
    asked.push(shell);
    next += 1;
  };
  for (let i = 0; i < SHELL_CONCURRENCY; i += 1) askNext();
  while (asked.length > 0) {
    const shell = await /** @type {Promise<HTMLElement>} */ (asked.shift());
    askNext();
    yield shell;
  }
}

/**
 * Draws a page's raster now, or once `after` has settled; the page counts as rendering from the
 * call on, so the lazy queue leaves it alone.
 * @param {any} pdf @param {HTMLElement} view @param {Promise<unknown>} [after]
 * @returns {Promise<void>}
 */
async function renderRasterNow(pdf, view, after = Promise.resolve()) {
  const originalPage = Number(view.dataset.originalPage);
  view.dataset.canvasRenderState = "rendering";
  await after;
  try {
    const page = await pdf.getPage(originalPage);
    const rotation = totalRotation(page.rotate, session.maps.pageRotations[originalPage]);
    const done = await renderPageRaster(page, view, session.currentZoom, rotation);
    view.dataset.canvasRenderState = done ? "rendered" : "pending";
  } catch (error) {
    view.dataset.canvasRenderState = "error";
    console.error("[Render] page", originalPage, error);
  }
}

/**
 * Puts a page shell in the editor with its lists and the watch that draws its raster and builds
 * its layers once it comes near the view.
 * @param {HTMLElement} view @param {HTMLElement | null} [before]
 */
function placePageView(view, before = null) {
  pageContainer().insertBefore(view, before);
  ensurePageLists(session, Number(view.dataset.originalPage));
  observeLazyPage(view);
}

/**
 * @param {HTMLElement} view
 * @returns {boolean} whether any of the page shows in the viewport now
 */
function showsInViewport(view) {
  const frame = editorViewport().getBoundingClientRect();
  const box = view.getBoundingClientRect();
  return box.bottom > frame.top && box.top < frame.bottom;
}

/**
 * @param {HTMLElement} view
 * @returns {boolean} whether the page ends above the viewport's bottom edge (more pages fit below)
 */
function showsBelowViewport(view) {
  return view.getBoundingClientRect().bottom < editorViewport().getBoundingClientRect().bottom;
}

/**
 * Brings deleted pages back (undo): each is made again from the working document (its raster and
 * layers follow) and put before the first shown page that comes after it in the target order.
 * @param {number[]} pages original page numbers
 * @param {number[]} order original page numbers in the wanted display order
 */
export async function restoreDeletedPages(pages, order) {
  const pdf = session.currentPdf;
  if (!pdf) return;
  for (const pageIndex of pages) {
    if (pageIndex > pdf.numPages) continue;
    const view = await createPageShell(pdf, pageIndex, session.currentZoom);
    if (session.currentPdf !== pdf) return;
    const place = order.indexOf(pageIndex);
    const next = getPageViews().find((shown) => order.indexOf(Number(shown.dataset.originalPage)) > place);
    placePageView(view, next ?? null);
    // Drawn in the background: the undo is done once the page is back in its place, so a second
    // undo right after it is not refused as coming while one is still running.
    void renderRasterNow(pdf, view);
    void ensurePageLayers(view);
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
 * Adds a view for every page: shells first (sizes only), element views with them. The overlay is
 * lifted once the first page is painted; the pages in the viewport get their layers at once, the
 * other pages get their rasters and layers as they come near the view. Resolves when every shell
 * exists and the first pages are drawn with their layers.
 * @param {any} pdf
 * @returns {Promise<boolean>} false when another document was opened meanwhile
 */
async function addPageViews(pdf) {
  /** @type {Promise<unknown>[]} */
  const firstPages = [];
  const first = await createPageShell(pdf, 1, session.currentZoom);
  if (session.currentPdf !== pdf) return false;
  placePageView(first);
  fitFirstPageOnNarrowWindow();
  applyZoomToPageView(first, session.currentZoom);
  updateScaleFactors();
  scrollToPage(1);
  session.currentPageNum = 1;
  const firstPaint = renderRasterNow(pdf, first);
  renderPageElements(first);
  // The page count is known before every view exists; the toolbar shows it at once.
  document.dispatchEvent(new CustomEvent("corvexpdf-document-shown", { detail: { pageCount: pdf.numPages } }));
  /** @type {Promise<unknown> | null} */
  let usable = null;
  const liftWhenShown = () => {
    const visible = getPageViews().filter(showsInViewport);
    usable = firstPaint.then(() => showLoading(false));
    firstPages.push(usable, ...visible.map(ensurePageLayers));
  };
  if (pdf.numPages === 1 || !showsBelowViewport(first)) liftWhenShown();
  // The first page is drawn and shown before the others are added: adding them would hold up its
  // drawing, and the screen would not show it until they were all in place.
  await firstPaint;
  await nextFrame();
  for await (const view of pageShells(pdf, 2, session.currentZoom)) {
    if (session.currentPdf !== pdf) return false;
    placePageView(view);
    const pageIndex = Number(view.dataset.originalPage);
    // The window keeps answering (scrolling, painting) while the views of a long document are made.
    if (pageIndex % SHELLS_PER_FRAME === 0) await nextFrame();
    if (pageIndex <= LARGE_PDF_EAGER_CANVAS_PAGES) firstPages.push(renderRasterNow(pdf, view, firstPaint));
    else if (rendersEagerly(pdf.numPages, pageIndex)) queueLazyRender(view);
    renderPageElements(view);
    if (!usable && (pageIndex === pdf.numPages || !showsBelowViewport(view))) liftWhenShown();
  }
  updateScaleFactors();
  const firstLayers = getPageViews().slice(0, LARGE_PDF_EAGER_CANVAS_PAGES).map(ensurePageLayers);
  await Promise.all([...firstPages, ...firstLayers]);
  return session.currentPdf === pdf;
}

/**
 * Loads a document into the editor. Element maps are kept: their records belong to the pages again.
 * @param {Uint8Array | ArrayBuffer | {data: Uint8Array | ArrayBuffer}} source
 * @param {object | null} [objectModelHandle] becomes pdfDoc
 * @param {{name?: string | null}} [options] name: the file's name, for saying which file failed
 * @returns {Promise<boolean>} whether the document was opened
 */
export async function loadPdf(source, objectModelHandle = null, { name = null } = {}) {
  showLoading(true);
  let opening = null;
  const data = source && "data" in source ? source.data : source;
  try {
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
    clearPiiRedactionState();
    session.pdfDoc = objectModelHandle;
    if (previousPdf && previousPdf !== pdf) void previousPdf.destroy();
    resetLazyRendering();
    const previousTool = getActiveTool();
    pageContainer().replaceChildren();
    resetSessionFontTable();
    showEditor();

    session.pagesLoading = true;
    try {
      if (!(await addPageViews(pdf))) return false;
    } finally {
      // A newer document being opened keeps its own flag.
      if (session.currentPdf === pdf) session.pagesLoading = false;
    }

    trackCurrentPage();
    restoreTool(previousTool);
    updateZoom(false);
    document.dispatchEvent(new CustomEvent("corvexpdf-document-loaded", { detail: { pageCount: pdf.numPages } }));
    return true;
  } catch (error) {
    if (opening?.abandoned()) return false;
    if (opening && session.currentPdf === null) void opening.destroy();
    console.error("[PDF] load failed", error);
    const text = name ? openFailureMessage(name, data) : OPEN_FAILED_MESSAGE;
    showToast(text, "error");
    const message = document.getElementById("start-message");
    if (message && !document.getElementById("start-screen")?.hidden) message.textContent = text;
    return false;
  } finally {
    showLoading(false);
  }
}
