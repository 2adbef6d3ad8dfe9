import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { averageInkColor, canvasSampleRect, isVisibleColor } from "../../editor/text/span_color.js";

/** @param {number[][]} pixels [r, g, b, a] each */
const rgba = (pixels) => Uint8ClampedArray.from(pixels.flat());

describe("the ink colour of a canvas sample", () => {
  const cases = [
    {
      name: "white paper and transparent pixels are left out of the average",
      pixels: [
        [255, 255, 255, 255],
        [10, 20, 30, 255],
        [200, 0, 0, 0],
        [30, 40, 50, 255],
        [250, 250, 250, 255],
      ],
      expected: "rgb(20, 30, 40)",
    },
    {
      name: "a pixel exactly as bright as the limit is ink, one step brighter is paper",
      pixels: [
        [245, 245, 245, 255],
        [246, 246, 246, 255],
      ],
      expected: "rgb(245, 245, 245)",
    },
    {
      name: "a pixel exactly as opaque as the limit is ink, one step more transparent is not",
      pixels: [
        [0, 0, 100, 32],
        [100, 0, 0, 31],
      ],
      expected: "rgb(0, 0, 100)",
    },
    {
      name: "brightness is the mean of the channels, so a saturated light colour counts",
      pixels: [[255, 255, 200, 255]],
      expected: "rgb(255, 255, 200)",
    },
    {
      name: "each channel of the average is rounded",
      pixels: [
        [0, 1, 2, 255],
        [1, 2, 2, 255],
      ],
      expected: "rgb(1, 2, 2)",
    },
    {
      name: "the anti-aliased edges of black glyphs do not make their colour grey",
      pixels: [
        [0, 0, 0, 255],
        [20, 20, 20, 255],
        [128, 128, 128, 255],
        [200, 200, 200, 255],
        [240, 240, 240, 255],
      ],
      expected: "rgb(10, 10, 10)",
    },
    {
      name: "the edges of red glyphs, pink on white, are left out as well",
      pixels: [
        [204, 0, 0, 255],
        [230, 120, 120, 255],
        [200, 4, 2, 255],
      ],
      expected: "rgb(202, 2, 1)",
    },
    {
      name: "an area with no ink gives no sample",
      pixels: [
        [255, 255, 255, 255],
        [0, 0, 0, 0],
      ],
      expected: null,
    },
  ];
  for (const { name, pixels, expected } of cases) {
    it(name, () => assert.equal(averageInkColor(rgba(pixels)), expected));
  }
});

describe("mapping a span onto the canvas's pixel grid", () => {
  const cases = [
    {
      name: "a canvas drawn at twice its displayed size doubles the rectangle",
      rect: { left: 10.4, top: 5.6, width: 20.2, height: 8.1 },
      canvas: { width: 200, height: 100 },
      shown: { width: 100, height: 50 },
      expected: { left: 20, top: 11, width: 41, height: 17 },
    },
    {
      name: "a span reaching past the top-left starts at the canvas's corner",
      rect: { left: -5, top: -3, width: 10, height: 10 },
      canvas: { width: 50, height: 50 },
      shown: { width: 50, height: 50 },
      expected: { left: 0, top: 0, width: 10, height: 10 },
    },
    {
      name: "a span reaching past the right and bottom edges is cut at them",
      rect: { left: 45, top: 40, width: 20, height: 20 },
      canvas: { width: 50, height: 50 },
      shown: { width: 50, height: 50 },
      expected: { left: 45, top: 40, width: 5, height: 10 },
    },
    {
      name: "an empty span still samples one pixel",
      rect: { left: 3, top: 4, width: 0, height: 0 },
      canvas: { width: 50, height: 50 },
      shown: { width: 50, height: 50 },
      expected: { left: 3, top: 4, width: 1, height: 1 },
    },
    {
      name: "a canvas with no pixels cannot be sampled",
      rect: { left: 0, top: 0, width: 5, height: 5 },
      canvas: { width: 0, height: 0 },
      shown: { width: 50, height: 50 },
      expected: null,
    },
  ];
  for (const { name, rect, canvas, shown, expected } of cases) {
    it(name, () => assert.deepEqual(canvasSampleRect(rect, canvas, shown), expected));
  }
});

describe("whether a span's displayed colour shows", () => {
  const cases = [
    ["", false],
    ["transparent", false],
    ["rgba(0, 0, 0, 0)", false],
    ["rgba(255, 0, 0, 0)", false],
    ["rgba(0, 0, 0, 0.5)", true],
    ["rgb(0, 0, 0)", true],
    ["rgb(12, 34, 56)", true],
    ["#112233", true],
  ];
  for (const [color, shows] of cases) {
    it(`${JSON.stringify(color)} ${shows ? "shows" : "does not show"}`, () =>
      assert.equal(isVisibleColor(color), shows));
  }
});
