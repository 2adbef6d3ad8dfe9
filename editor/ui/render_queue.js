/**
 * Serialised renders per raster: a new request cancels the running one and starts only after it has
 * stopped, so two renders never draw into the same canvas (rapid rotations, a lazy render racing a
 * re-render).
 */
import { isRenderingCancelled } from "./pdfjs.js";

/** @type {WeakMap<HTMLCanvasElement, {task: any, sequence: number, tail: Promise<unknown>}>} */
const queues = new WeakMap();

/**
 * @param {any} page PDF.js page
 * @param {HTMLCanvasElement} canvas
 * @param {object} renderParameters viewport, annotation mode, ...
 * @param {() => void} [prepare] runs just before drawing (sizes and clears the raster)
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
    prepare?.();
    const task = page.render({ canvas, ...renderParameters });
    queue.task = task;
    try {
      await task.promise;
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
