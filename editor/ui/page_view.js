/**
 * Page views: the raster, the text layer and the form layer of one page. Layers are built once at
 * scale 4/3 and only transformed when the zoom changes.
 */
import { generateId } from "../model/ids.js";
import { CSS_UNITS, layerTransform, textItemSourceColor } from "../model/page_geometry.js";
import { AnnotationLayer, AnnotationMode, TextLayer } from "./pdfjs.js";
import { renderPdfPageOnCanvas } from "./render_queue.js";

/**
 * Form widgets live in the form layer; link clicks are not followed inside the editor.
 * @type {object}
 */
const INERT_LINK_SERVICE = {
  eventBus: null,
  externalLinkEnabled: false,
  addLinkAttributes(link, url) {
    link.href = url;
    link.addEventListener("click", (event) => event.preventDefault());
  },
  getDestinationHash: () => "#",
  getAnchorUrl: () => "#",
  goToDestination: async () => {},
  executeNamedAction: () => {},
  executeSetOCGState: async () => {},
};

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
 * Renders the page into its raster at 4/3 × zoom × device pixel ratio.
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
      raster.width = Math.max(1, Math.ceil(viewport.width));
      raster.height = Math.max(1, Math.ceil(viewport.height));
      raster.dataset.baseWidth = String(display.width);
      raster.dataset.baseHeight = String(display.height);
      raster.style.width = `${display.width * zoom}px`;
      raster.style.height = `${display.height * zoom}px`;
      raster.getContext("2d")?.clearRect(0, 0, raster.width, raster.height);
    },
  );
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
    linkService: INERT_LINK_SERVICE,
    annotationStorage: pdf.annotationStorage,
  });
  await layer.render({
    annotations,
    div,
    page,
    viewport,
    linkService: INERT_LINK_SERVICE,
    annotationStorage: pdf.annotationStorage,
    imageResourcesPath: "/web/images/",
    renderForms: true,
    enableScripting: false,
  });
  div.dataset.mainRotation = String(rotation);
}
