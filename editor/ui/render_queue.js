/**
 * Serialised renders per raster: a new request cancels the running one and starts only after it has
 * stopped, so two renders never draw into the same canvas (rapid rotations, a lazy render racing a
 * re-render).
 */
import { isRenderingCancelled } from "./pdfjs.js";

/** @type {WeakMap<HTMLCanvasElement, {task: any, sequence: number, tail: Promise<unknown>}>} */
const queues = new WeakMap();

/**
 * What a preparation step may hand back: a canvas to draw into instead of the raster, and the step
 * that shows the finished drawing. The step runs only when the render completed and no newer one
 * was asked for meanwhile.
 * @typedef {{canvas: HTMLCanvasElement, commit: () => void}} SpareDrawing
 */

/**
 * @param {any} page PDF.js page
 * @param {HTMLCanvasElement} canvas
 * @param {object} renderParameters viewport, annotation mode, ...
 * @param {() => (void | SpareDrawing)} [prepare] runs just before drawing (sizes and clears the
 *   raster, or gives a spare canvas to draw into)
 * @returns {Promise<boolean>} whether this render completed
 */
export function renderPdfPageOnCanvas(page, canvas, renderParameters, prepare) {
  let queue = queues.get(canvas);
  if (!queue) {
    queue = { task: null, sequence: 0, tail: Promise.resolve() };
    queues.set(canvas, queue);
  }
  const sequence = ++queue.sequence;
  queue.task?.cancel();
  const run = queue.tail.then(async () => {
    if (sequence !== queue.sequence) return false;
    const spare = prepare?.() ?? null;
    const task = page.render({ ...renderParameters, canvas: spare?.canvas ?? canvas });
    queue.task = task;
    try {
      await task.promise;
      if (!spare) return true;
      // A drawing a newer request has replaced is never shown.
      if (sequence !== queue.sequence) return false;
      spare.commit();
      return true;
    } catch (error) {
      if (isRenderingCancelled(error)) return false;
      throw error;
    } finally {
      if (queue.task === task) queue.task = null;
    }
  });
  queue.tail = run.catch(() => {});
  return run;
}
