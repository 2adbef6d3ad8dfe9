import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  MAX_ZOOM,
  MIN_ZOOM,
  calculateZoomScale,
  pinchZoomLevel,
  zoomInLevel,
  zoomOutLevel,
} from "../../editor/model/zoom.js";
import {
  layerTransform,
  normaliseRotation,
  rendersEagerly,
  textItemSourceColor,
  totalRotation,
} from "../../editor/model/page_geometry.js";

describe("zoom levels", () => {
  it("steps by 0.1, rounded to one decimal and clamped", () => {
    assert.equal(zoomInLevel(0.95), 1.1);
    assert.equal(zoomInLevel(1), 1.1);
    assert.equal(zoomInLevel(0.7), 0.8);
    assert.equal(zoomOutLevel(0.3), 0.2);
    assert.equal(zoomOutLevel(1.25), 1.2);
    assert.equal(zoomOutLevel(MIN_ZOOM), MIN_ZOOM);
    assert.equal(zoomInLevel(MAX_ZOOM), MAX_ZOOM);
    assert.equal(zoomInLevel(9.95), MAX_ZOOM);
  });

  it("follows a pinch only past the threshold", () => {
    assert.equal(pinchZoomLevel(1, 200, 202, 1), null);
    assert.equal(pinchZoomLevel(1, 200, 300, 1), 1.5);
    assert.equal(pinchZoomLevel(1, 200, 1, 1), MIN_ZOOM);
    assert.equal(pinchZoomLevel(2, 100, 10000, 2), MAX_ZOOM);
    assert.equal(pinchZoomLevel(1, 0, 100, 1), null);
  });
});

describe("calculateZoomScale", () => {
  const container = { width: 1040, height: 840 };
  const content = { width: 500, height: 1000 };

  it("returns numbers as they are", () => {
    assert.equal(calculateZoomScale(0.75, container, content, false), 0.75);
  });

  it("fits the width, the height or the whole page, keeping a 40 pixel margin", () => {
    assert.equal(calculateZoomScale("page-width", container, content, false), 2);
    assert.equal(calculateZoomScale("page-height", container, content, false), 0.8);
    assert.equal(calculateZoomScale("page-fit", container, content, false), 0.8);
  });

  it("auto fits landscape pages whole and caps portrait pages at 1.25", () => {
    assert.equal(calculateZoomScale("auto", container, content, true), 0.8);
    assert.equal(calculateZoomScale("auto", container, content, false), 1.25);
    assert.equal(calculateZoomScale("anything", { width: 440, height: 840 }, content, false), 0.8);
  });
});

describe("page geometry", () => {
  it("normalises total rotations, negative ones included", () => {
    assert.equal(totalRotation(90, 270), 0);
    assert.equal(totalRotation(270, 180), 90);
    assert.equal(totalRotation(-90, undefined), 270);
    assert.equal(normaliseRotation(-450), 270);
    assert.equal(normaliseRotation(720), 0);
  });

  it("renders 80 pages at once and only 6 of a longer document", () => {
    assert.equal(rendersEagerly(80, 80), true);
    assert.equal(rendersEagerly(81, 6), true);
    assert.equal(rendersEagerly(81, 7), false);
  });

  it("turns layers about their top-left corner before scaling", () => {
    assert.equal(layerTransform(0, 1.5), "scale(1.5)");
    assert.equal(layerTransform(90, 2), "scale(2) rotate(90deg) translateY(-100%)");
    assert.equal(layerTransform(-90, 1), "scale(1) rotate(270deg) translateX(-100%)");
  });

  it("gives text spans a CSS colour from fractions or byte values", () => {
    assert.equal(textItemSourceColor({ color: [1, 0, 0.5] }), "rgb(255, 0, 128)");
    assert.equal(textItemSourceColor({ color: [200.4, 16, 1] }), "rgb(200, 16, 255)");
    assert.equal(textItemSourceColor({ fillColor: [0, 0, 0, 1] }), "rgb(0, 0, 0)");
    assert.equal(textItemSourceColor({ color: [0.5] }), null);
    assert.equal(textItemSourceColor({ str: "no colour" }), null);
  });
});
