/**
 * Freehand drawings (the `drawings` map): the record a finished stroke makes and the image its view
 * shows. The stroke keeps the points as drawn; the record's box is where it is shown.
 */
import { DRAWING_MARGIN, pathExtent } from "./elements.js";

export const DEFAULT_DRAW_COLOR = "#000000";
export const DEFAULT_STROKE_WIDTH = 3;
/** A stroke needs this many points to be kept. */
export const MIN_STROKE_POINTS = 2;

/**
 * @typedef {{x: number, y: number}} Point
 * @typedef {{id: string, paths: Point[], color: string, strokeWidth: number, x: number, y: number,
 *   width: number, height: number}} Drawing
 */

/**
 * @param {Point[]} points
 * @returns {{x: number, y: number, width: number, height: number}} their bounding box
 */
export function boundingBox(points) {
  const xs = points.map((point) => point.x);
  const ys = points.map((point) => point.y);
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  return { x, y, width: Math.max(...xs) - x, height: Math.max(...ys) - y };
}

/**
 * The record of a finished stroke, shown where it was drawn; null for a stroke too short to keep.
 * @param {{id: string, paths: Point[], color: string, strokeWidth: number}} stroke base units
 * @returns {Drawing | null}
 */
export function createDrawingRecord({ id, paths, color, strokeWidth }) {
  if (paths.length < MIN_STROKE_POINTS) return null;
  const points = paths.map(({ x, y }) => ({ x, y }));
  return { id, paths: points, color, strokeWidth, ...boundingBox(points) };
}

/**
 * The image of a drawing's stroke, in base units: the path's extent (at least 1 × 1) with the
 * view's margin on every side, and the points moved so the path's minimum corner lies that margin
 * inside. The view shows it stretched over the record's box with the same margin.
 * @param {Point[]} paths
 * @returns {{width: number, height: number, points: Point[]}}
 */
export function strokeImage(paths) {
  const extent = pathExtent(paths);
  return {
    width: extent.width + 2 * DRAWING_MARGIN,
    height: extent.height + 2 * DRAWING_MARGIN,
    points: paths.map((point) => ({
      x: point.x - extent.minX + DRAWING_MARGIN,
      y: point.y - extent.minY + DRAWING_MARGIN,
    })),
  };
}
