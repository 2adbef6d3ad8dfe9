import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { createDrawingRecord, strokeImage } from "../../editor/model/drawings.js";
import { drawingPointOnPage, viewBoxOf, writeViewBox } from "../../editor/model/elements.js";

const STROKE = [
  { x: 120, y: 80 },
  { x: 160, y: 95 },
  { x: 200, y: 60 },
];

describe("a finished stroke", () => {
  it("is shown in the bounding box of its points, which it keeps as drawn", () => {
    const record = createDrawingRecord({ id: "element_7", paths: STROKE, color: "#123456", strokeWidth: 4 });
    assert.deepEqual(record, {
      id: "element_7",
      paths: STROKE,
      color: "#123456",
      strokeWidth: 4,
      x: 120,
      y: 60,
      width: 80,
      height: 35,
    });
    assert.notEqual(record.paths[0], STROKE[0], "the record holds its own points");
  });

  it("of fewer than 2 points is not kept", () => {
    const stroke = { id: "element_8", color: "#000000", strokeWidth: 3 };
    assert.equal(createDrawingRecord({ ...stroke, paths: [] }), null);
    assert.equal(createDrawingRecord({ ...stroke, paths: [{ x: 1, y: 2 }] }), null);
  });
});

describe("a drawing's image", () => {
  it("holds the stroke 10 units inside its extent, a straight line at least 1 unit across", () => {
    const image = strokeImage(STROKE);
    assert.deepEqual([image.width, image.height], [100, 55]);
    assert.deepEqual(image.points[0], { x: 10, y: 30 });
    assert.deepEqual(image.points[2], { x: 90, y: 10 });
    const flat = strokeImage([
      { x: 5, y: 40 },
      { x: 25, y: 40 },
    ]);
    assert.deepEqual([flat.width, flat.height], [40, 21]);
  });

  it("stretched over the view shows every point where the export writes it, after moving and resizing", () => {
    const record = createDrawingRecord({ id: "d", paths: STROKE, color: "#000000", strokeWidth: 3 });
    const zoom = 2;
    // The view moved 100 units right and scaled to 1.5 times its size.
    const view = viewBoxOf("drawings", record, zoom);
    writeViewBox(
      "drawings",
      record,
      { left: view.left + 100 * zoom, top: view.top, width: view.width * 1.5, height: view.height * 1.5 },
      zoom,
    );
    const image = strokeImage(record.paths);
    const shown = viewBoxOf("drawings", record, zoom);
    for (const [index, point] of record.paths.entries()) {
      const onScreen = {
        x: (shown.left + (image.points[index].x * shown.width) / image.width) / zoom,
        y: (shown.top + (image.points[index].y * shown.height) / image.height) / zoom,
      };
      const written = drawingPointOnPage(record, point);
      assert.ok(Math.abs(onScreen.x - written.x) < 1e-9 && Math.abs(onScreen.y - written.y) < 1e-9, `point ${index}`);
    }
    assert.deepEqual(record.paths, STROKE, "moving and resizing leave the stroke's points alone");
  });
});
