import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { resizeBox, writeViewBox } from "../../editor/model/elements.js";
import {
  clickedRedactionBox,
  clickedRedactionSize,
  createRedactionBoxRecord,
  redactionResizeRule,
} from "../../editor/model/redaction_boxes.js";
import {
  PLACEMENT_LABELS,
  acceptedStrokeWidth,
  clampToPage,
  createShapeRecord,
  isPlacementDrag,
  placementBannerText,
  shapeBoxAtPoint,
  shapeBoxFromDrag,
  shapePicture,
  shapeResizeRule,
  spannedRect,
} from "../../editor/model/shapes.js";

const near = (actual, expected, what) =>
  assert.ok(Math.abs(actual - expected) < 1e-9, `${what}: ${actual} ≠ ${expected}`);

describe("the armed placement", () => {
  it("names what each tool draws in its banner", () => {
    const cases = [
      ["black-box-mode", "Drag on the page to draw a redaction box, or click to place one"],
      ["rectangle-mode", "Drag on the page to draw a rectangle, or click to place one"],
      ["circle-mode", "Drag on the page to draw a circle, or click to place one"],
      ["line-mode", "Drag on the page to draw a line, or click to place one"],
      ["arrow-mode", "Drag on the page to draw an arrow, or click to place one"],
    ];
    for (const [tool, text] of cases) assert.equal(placementBannerText(PLACEMENT_LABELS[tool]), text);
  });

  it("counts a release 6 pixels away on either axis as a drag, anything less as a click", () => {
    const cases = [
      ["no movement", { x: 50, y: 50 }, false],
      ["5 pixels right and down", { x: 55, y: 55 }, false],
      ["6 pixels right only", { x: 56, y: 50 }, true],
      ["6 pixels up only", { x: 50, y: 44 }, true],
      ["far to the left", { x: 10, y: 52 }, true],
    ];
    for (const [name, release, drag] of cases) {
      assert.equal(isPlacementDrag(spannedRect({ x: 50, y: 50 }, release)), drag, name);
    }
  });

  it("spans the same rectangle whichever way the pointer went, kept on the page", () => {
    const page = { width: 400, height: 300 };
    const press = clampToPage({ x: 350, y: -20 }, page);
    const release = clampToPage({ x: 500, y: 100 }, page);
    assert.deepEqual(press, { x: 350, y: 0 });
    assert.deepEqual(spannedRect(release, press), { left: 350, top: 0, width: 50, height: 100 });
    assert.deepEqual(spannedRect({ x: 30, y: 90 }, { x: 10, y: 40 }), { left: 10, top: 40, width: 20, height: 50 });
  });
});

describe("a shape placed", () => {
  it("by a click is centred on the point: 100 × 100, lines and arrows 150 × 2", () => {
    const cases = [
      ["rectangle", { x: 150, y: 250, width: 100, height: 100 }],
      ["circle", { x: 150, y: 250, width: 100, height: 100 }],
      ["line", { x: 125, y: 299, width: 150, height: 2 }],
      ["arrow", { x: 125, y: 299, width: 150, height: 2 }],
    ];
    for (const [type, box] of cases) assert.deepEqual(shapeBoxAtPoint(type, { x: 200, y: 300 }), box, type);
  });

  it("by a drag takes the dragged rectangle, each side at least 20 units", () => {
    const press = { x: 40, y: 60 };
    const cases = [
      ["a large drag", { left: 40, top: 60, width: 120, height: 80 }, { x: 40, y: 60, width: 120, height: 80 }],
      ["a flat drag", { left: 40, top: 60, width: 120, height: 5 }, { x: 40, y: 60, width: 120, height: 20 }],
      ["a narrow drag", { left: 40, top: 10, width: 7, height: 50 }, { x: 40, y: 10, width: 20, height: 50 }],
    ];
    for (const type of ["rectangle", "circle"]) {
      for (const [name, dragged, box] of cases) assert.deepEqual(shapeBoxFromDrag(type, dragged, press), box, name);
    }
  });

  it("as a line or arrow by a drag starts at the drag's left edge, centred on the press, 2 high", () => {
    // Dragged right to left and downwards: the line still starts at the left edge and runs through
    // the press point's height, not the rectangle's middle.
    const dragged = { left: 30, top: 100, width: 170, height: 60 };
    const press = { x: 200, y: 100 };
    for (const type of ["line", "arrow"]) {
      assert.deepEqual(shapeBoxFromDrag(type, dragged, press), { x: 30, y: 99, width: 170, height: 2 }, type);
      assert.equal(shapeBoxFromDrag(type, { ...dragged, width: 8 }, press).width, 20, "short drags make 20 units");
    }
  });

  it("gets the shape defaults and line ends through the middle of its box", () => {
    const record = createShapeRecord({ id: "element_3", type: "arrow", x: 10, y: 20, width: 150, height: 2 });
    assert.deepEqual(record, {
      id: "element_3",
      type: "arrow",
      x: 10,
      y: 20,
      width: 150,
      height: 2,
      startX: 10,
      startY: 21,
      endX: 160,
      endY: 21,
      borderColor: "#3498db",
      fillColor: "#3498db",
      hasBorder: true,
      hasFill: false,
      strokeWidth: 2,
    });
  });
});

describe("resizing a shape by its handle", () => {
  it("keeps rectangles and circles at least 20 units, lines at least 3 high, at any zoom", () => {
    const cases = [
      ["rectangle at zoom 1", "rectangle", 1, { width: 20, height: 20 }],
      ["circle at zoom 2", "circle", 2, { width: 40, height: 40 }],
      ["line at zoom 1", "line", 1, { width: 20, height: 3 }],
      ["arrow at zoom 2", "arrow", 2, { width: 40, height: 6 }],
    ];
    for (const [name, type, zoom, smallest] of cases) {
      const start = { left: 100, top: 100, width: 150 * zoom, height: 2 * zoom };
      const box = resizeBox(start, "se", -1000, -1000, shapeResizeRule({ type }, zoom));
      assert.deepEqual([box.left, box.top, box.width, box.height], [100, 100, smallest.width, smallest.height], name);
    }
  });

  it("recomputes the line ends from the resized box", () => {
    const record = createShapeRecord({ id: "s", type: "line", x: 10, y: 20, width: 150, height: 2 });
    writeViewBox("shapes", record, { left: 20, top: 40, width: 400, height: 20 }, 2);
    assert.deepEqual([record.startX, record.startY, record.endX, record.endY], [10, 25, 210, 25]);
  });
});

describe("a shape's picture on screen", () => {
  const base = createShapeRecord({ id: "s", type: "rectangle", x: 0, y: 0, width: 100, height: 50 });

  it("keeps the outline inside the box, as the written file does", () => {
    const picture = shapePicture({ ...base, strokeWidth: 4 }, 2);
    assert.equal(picture.form, "rect");
    assert.equal(picture.strokeWidth, 8);
    assert.deepEqual(picture.rect, { x: 4, y: 4, width: 192, height: 92 });
    assert.equal(picture.fill, null);
  });

  it("fills the whole box without a border, and inscribes a circle's ellipse likewise", () => {
    const cases = [
      ["no border, filled", { hasBorder: false, hasFill: true, fillColor: "#00C000" }, "#00c000", 0, 100],
      ["border and a bad fill colour", { hasFill: true, fillColor: "green" }, "#3498db", 2, 98],
      [
        "an older record's colour",
        { hasFill: true, fillColor: undefined, borderColor: undefined, color: "#112233" },
        "#112233",
        2,
        98,
      ],
    ];
    for (const [name, change, fill, stroke, width] of cases) {
      const picture = shapePicture({ ...base, type: "circle", ...change }, 1);
      assert.equal(picture.form, "ellipse", name);
      assert.equal(picture.fill, fill, name);
      assert.equal(picture.strokeWidth, stroke, name);
      assert.equal(picture.rect?.width, width, name);
    }
  });

  it("draws an arrow's head as two 10-unit strokes at 30° back from the end", () => {
    const arrow = createShapeRecord({ id: "a", type: "arrow", x: 0, y: 0, width: 150, height: 2 });
    const picture = shapePicture(arrow, 2);
    assert.equal(picture.form, "bar");
    assert.equal(picture.strokeWidth, 4);
    const [line, ...head] = picture.segments ?? [];
    assert.deepEqual(line, [0, 2, 300, 2]);
    assert.equal(head.length, 2);
    for (const [x1, y1, x2, y2] of head) {
      assert.deepEqual([x1, y1], [300, 2]);
      near(Math.hypot(x2 - x1, y2 - y1), 20, "head length");
      near(Math.abs(Math.atan2(y2 - y1, x1 - x2)), Math.PI / 6, "head angle");
    }
    assert.notEqual(head[0][3], head[1][3], "one stroke each side");
    assert.equal(shapePicture({ ...arrow, type: "line" }, 1).segments?.length, 1, "a line has no head");
  });
});

describe("the shape controls' stroke width", () => {
  it("is a whole number, 2 when not a number, never below 1", () => {
    const cases = [
      ["5", 5],
      ["3.6", 4],
      ["", 2],
      ["wide", 2],
      ["0", 1],
      ["-4", 1],
    ];
    for (const [text, width] of cases) assert.equal(acceptedStrokeWidth(text), width, JSON.stringify(text));
  });
});

describe("a redaction box placed by a click", () => {
  it("is 200 × 50 units at most, within the visible part less 24 pixels, larger floors on narrow windows", () => {
    const cases = [
      ["zoom 1, roomy view", { visibleWidth: 800, visibleHeight: 600, zoom: 1, windowWidth: 1280 }, [200, 50]],
      ["zoom 2", { visibleWidth: 800, visibleHeight: 600, zoom: 2, windowWidth: 1280 }, [400, 100]],
      ["zoom 0.25: floors", { visibleWidth: 800, visibleHeight: 600, zoom: 0.25, windowWidth: 1280 }, [80, 24]],
      ["zoom 0.25, narrow window", { visibleWidth: 700, visibleHeight: 600, zoom: 0.25, windowWidth: 768 }, [120, 32]],
      ["a sliver in view", { visibleWidth: 100, visibleHeight: 30, zoom: 1, windowWidth: 1280 }, [76, 16]],
      ["almost nothing in view", { visibleWidth: 10, visibleHeight: 5, zoom: 1, windowWidth: 1280 }, [24, 16]],
    ];
    for (const [name, view, [width, height]] of cases) {
      assert.deepEqual(clickedRedactionSize(view), { width, height }, name);
    }
  });

  it("is centred on the point, kept inside the page, or centred in the visible part", () => {
    const size = { width: 200, height: 50 };
    const page = { width: 816, height: 1056 };
    const visible = { left: 0, top: 300, width: 816, height: 400 };
    const cases = [
      ["in the middle", { x: 400, y: 500 }, { left: 300, top: 475 }],
      ["at the left edge", { x: 30, y: 500 }, { left: 0, top: 475 }],
      ["at the bottom-right corner", { x: 810, y: 1050 }, { left: 616, top: 1006 }],
      ["without a point", null, { left: 308, top: 475 }],
    ];
    for (const [name, point, corner] of cases) {
      assert.deepEqual(clickedRedactionBox(size, point, visible, page), { ...corner, ...size }, name);
    }
  });

  it("is stored in base units whatever the zoom", () => {
    assert.deepEqual(createRedactionBoxRecord("element_9", { left: 200, top: 100, width: 400, height: 100 }, 2), {
      id: "element_9",
      x: 100,
      y: 50,
      width: 200,
      height: 50,
      rotation: 0,
    });
  });
});

describe("resizing a redaction box", () => {
  it("stops at 8 units per side with the opposite edge fixed, at any zoom", () => {
    const cases = [
      [
        "left side pulled past the right edge, zoom 1",
        1,
        "w",
        [1000, 0],
        { left: 292, top: 100, width: 8, height: 50 },
      ],
      ["top pulled past the bottom, zoom 2", 2, "n", [0, 1000], { left: 100, top: 134, width: 200, height: 16 }],
      ["bottom pushed up, zoom 1", 1, "s", [0, -1000], { left: 100, top: 100, width: 200, height: 8 }],
    ];
    for (const [name, zoom, handle, [dx, dy], box] of cases) {
      const start = { left: 100, top: 100, width: 200, height: 50 };
      assert.deepEqual(resizeBox(start, handle, dx, dy, redactionResizeRule(zoom)), box, name);
    }
  });

  it("keeps the aspect ratio at the corners", () => {
    const start = { left: 100, top: 100, width: 200, height: 50 };
    const box = resizeBox(start, "nw", 100, 0, redactionResizeRule(1));
    assert.deepEqual(box, { left: 200, top: 125, width: 100, height: 25 });
  });
});
