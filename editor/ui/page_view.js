/**
 * Page views: the raster, the text layer and the form layer of one page. Layers are built once at
 * scale 4/3 and only transformed when the zoom changes.
 */
import { generateId } from "../model/ids.js";
import { CSS_UNITS, layerTransform, textItemSourceColor } from "../model/page_geometry.js";
import { AnnotationLayer, AnnotationMode, TextLayer } from "./pdfjs.js";
import { documentLinkService } from "./navigation/link_service.js";
import { renderPdfPageOnCanvas } from "./render_queue.js";

/**
 * @param {{pageNum: number, originalPage: number, baseWidth: number, baseHeight: number, rotation: number,
 *   modeClass: string}} options
 * @returns {HTMLDivElement} an empty page view with its three layers
 */
export function createPageView({ pageNum, originalPage, baseWidth, baseHeight, rotation, modeClass }) {
  const view = document.createElement("div");
  view.className = `page-view ${modeClass}`;
  view.dataset.pageNum = String(pageNum);
  view.dataset.originalPage = String(originalPage);

  const raster = document.createElement("canvas");
  raster.className = "page-raster";
  raster.dataset.baseWidth = String(baseWidth);
  raster.dataset.baseHeight = String(baseHeight);

  const textLayer = document.createElement("div");
  textLayer.className = "textLayer";
  textLayer.dataset.mainRotation = String(rotation);
  const formLayer = document.createElement("div");
  formLayer.className = "annotationLayer";
  formLayer.dataset.mainRotation = String(rotation);

  view.append(raster, textLayer, formLayer);
  return view;
}

/** @param {HTMLElement} view */
export function pageParts(view) {
  return {
    raster: /** @type {HTMLCanvasElement} */ (view.querySelector(":scope > .page-raster")),
    textLayer: /** @type {HTMLElement} */ (view.querySelector(":scope > .textLayer")),
    formLayer: /** @type {HTMLElement} */ (view.querySelector(":scope > .annotationLayer")),
  };
}

/**
 * Sizes the view for a zoom: the raster is stretched, the layers are turned and scaled over it.
 * @param {HTMLElement} view
 * @param {number} zoom
 */
export function applyZoomToPageView(view, zoom) {
  const { raster, textLayer, formLayer } = pageParts(view);
  const width = Number(raster.dataset.baseWidth) * zoom;
  const height = Number(raster.dataset.baseHeight) * zoom;
  view.style.width = `${width}px`;
  view.style.height = `${height}px`;
  raster.style.width = `${width}px`;
  raster.style.height = `${height}px`;
  for (const layer of [textLayer, formLayer]) {
    layer.style.transform = layerTransform(Number(layer.dataset.mainRotation || 0), zoom);
  }
}

/**
 * Renders the page into its raster at 4/3 × zoom × device pixel ratio. The drawing goes into a spare
 * canvas and is copied over once complete, so the old raster stays shown (stretched) until then.
 * @param {any} page PDF.js page
 * @param {HTMLElement} view
 * @param {number} zoom
 * @param {number} rotation total rotation
 * @returns {Promise<boolean>} whether the render completed
 */
export function renderPageRaster(page, view, zoom, rotation) {
  const { raster } = pageParts(view);
  const outputScale = window.devicePixelRatio || 1;
  const viewport = page.getViewport({ scale: CSS_UNITS * zoom * outputScale, rotation });
  const display = page.getViewport({ scale: CSS_UNITS, rotation });
  return renderPdfPageOnCanvas(
    page,
    raster,
    { viewport, annotationMode: AnnotationMode.ENABLE_FORMS, background: "#ffffff" },
    () => {
      const spare = document.createElement("canvas");
      spare.width = Math.max(1, Math.ceil(viewport.width));
      spare.height = Math.max(1, Math.ceil(viewport.height));
      return { canvas: spare, commit: () => showRendered(raster, spare, display, zoom) };
    },
  );
}

/**
 * Puts a finished drawing into the raster in one step (resizing a canvas clears it; nothing is
 * painted between the clear and the copy).
 * @param {HTMLCanvasElement} raster
 * @param {HTMLCanvasElement} drawing
 * @param {{width: number, height: number}} display the page's size at zoom 1
 * @param {number} zoom
 */
function showRendered(raster, drawing, display, zoom) {
  if (raster.width !== drawing.width || raster.height !== drawing.height) {
    raster.width = drawing.width;
    raster.height = drawing.height;
  }
  const context = raster.getContext("2d");
  context?.clearRect(0, 0, raster.width, raster.height);
  context?.drawImage(drawing, 0, 0);
  // The raster keeps the zoom it is shown at now, which a newer zoom may have changed meanwhile.
  const shown = Number.parseFloat(raster.style.width) / Number(raster.dataset.baseWidth);
  const shownZoom = Number.isFinite(shown) && shown > 0 ? shown : zoom;
  raster.dataset.baseWidth = String(display.width);
  raster.dataset.baseHeight = String(display.height);
  raster.dataset.renderedZoom = String(zoom);
  raster.style.width = `${display.width * shownZoom}px`;
  raster.style.height = `${display.height * shownZoom}px`;
  // The spare canvas's memory goes at once rather than whenever it is collected.
  drawing.width = 0;
  drawing.height = 0;
}

/**
 * Builds the invisible, selectable text spans and tags each with its ids, font and colour.
 * @param {any} page PDF.js page
 * @param {HTMLElement} view
 * @param {any} textContent the page's text content
 * @param {number} rotation total rotation
 * @param {(fontName: string) => string} fontIdOf session font id of a PDF.js font name
 */
export async function buildTextLayer(page, view, textContent, rotation, fontIdOf) {
  const { textLayer: container } = pageParts(view);
  const viewport = page.getViewport({ scale: CSS_UNITS, rotation });
  const layer = new TextLayer({ textContentSource: textContent, container, viewport });
  await layer.render();
  // PDF.js makes one span per text item (marked-content markers make none), in item order.
  const items = textContent.items.filter((item) => item.str !== undefined);
  layer.textDivs.forEach((span, index) => {
    const item = items[index];
    span.dataset.textItemId = String(textContent.items.indexOf(item));
    span.dataset.spanId = generateId();
    span.dataset.fontId = fontIdOf(item.fontName);
    const color = textItemSourceColor(item);
    if (color) span.dataset.sourceColor = color;
  });
  container.dataset.mainRotation = String(rotation);
  container.dataset.ready = "true";
}

/**
 * Builds the interactive form layer bound to the document's annotation storage.
 * @param {any} pdf PDF.js document
 * @param {any} page PDF.js page
 * @param {HTMLElement} view
 * @param {number} rotation total rotation
 */
export async function buildFormLayer(pdf, page, view, rotation) {
  const { formLayer: div } = pageParts(view);
  const viewport = page.getViewport({ scale: CSS_UNITS, rotation }).clone({ dontFlip: true });
  const annotations = await page.getAnnotations({ intent: "display" });
  const layer = new AnnotationLayer({
    div,
    accessibilityManager: null,
    annotationCanvasMap: null,
    annotationEditorUIManager: null,
    page,
    viewport,
    structTreeLayer: null,
    commentManager: null,
    linkService: documentLinkService,
    annotationStorage: pdf.annotationStorage,
  });
  await layer.render({
    annotations,
    div,
    page,
    viewport,
    linkService: documentLinkService,
    annotationStorage: pdf.annotationStorage,
    imageResourcesPath: "/web/images/",
    renderForms: true,
    enableScripting: false,
  });
  div.dataset.mainRotation = String(rotation);
}
