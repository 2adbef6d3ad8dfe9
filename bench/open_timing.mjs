// What the open benchmarks run in the editor's page: a PDF handed to the start screen's file
// input as a chosen file is, and two moments measured from the change event:
// - painted: the frame after the first page's raster was drawn;
// - usable: the loading overlay is gone and a scroll of the page area moves it (checked after
//   the next frame, so a busy main thread counts against it).
import { textPdf } from "../tests/fixtures/make_pdf.mjs";

/** A text PDF of `pages` pages, base64, for handing to the page script. */
export function benchmarkPdfBase64(pages) {
  return textPdf(Array.from({ length: pages }, (_, i) => `Page ${i + 1} of the benchmark document`)).toString("base64");
}

/**
 * The body of a function run in the page (WebDriver's execute or Playwright's evaluate) with the
 * base64 PDF as its first argument; resolves to {painted, usable} in milliseconds.
 */
export const OPEN_AND_TIME = `
  const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
  const input = document.getElementById("file-input");
  const chosen = new DataTransfer();
  chosen.items.add(new File([bytes], "benchmark.pdf", { type: "application/pdf" }));
  input.files = chosen.files;
  const start = performance.now();
  input.dispatchEvent(new Event("change", { bubbles: true }));
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  return (async () => {
    let painted = null;
    let usable = null;
    while (painted === null || usable === null) {
      await frame();
      const first = document.querySelector(".page-view");
      if (painted === null && first?.dataset.canvasRenderState === "rendered") {
        await frame();
        await frame();
        painted = performance.now() - start;
      }
      const overlay = document.getElementById("loading-overlay");
      const viewport = document.getElementById("editor-viewport");
      if (usable === null && first && overlay?.hidden && viewport && !viewport.hidden) {
        const before = viewport.scrollTop;
        viewport.scrollBy(0, 300);
        await frame();
        if (viewport.scrollTop !== before) {
          usable = performance.now() - start;
          viewport.scrollTop = before;
        }
      }
    }
    return { painted, usable };
  })();
`;

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
