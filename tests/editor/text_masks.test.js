import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { maskRectsAtZoom } from "../../editor/text/text_masks.js";

// Edited spans' masks reach 15% of their height below the span, over the descenders; the
// sensitive-data masks are drawn as they were made.
describe("the rectangles of a page's masks", () => {
  const cases = [
    {
      name: "an edited span taken at the current zoom is masked where it was taken, with its descenders",
      spans: [{ rect: [10, 20, 30, 40], zoom: 1 }],
      pii: [],
      zoom: 1,
      expected: [[10, 20, 30, 43]],
    },
    {
      name: "rectangles taken at another zoom are scaled to the current one",
      spans: [{ rect: [10, 20, 30, 40], zoom: 2 }],
      pii: [{ rect: [5, 5, 15, 10], zoom: 0.5 }],
      zoom: 1,
      expected: [
        [5, 10, 15, 21.5],
        [10, 10, 30, 20],
      ],
    },
    {
      name: "a sensitive-data mask gets no descender allowance",
      spans: [],
      pii: [{ rect: [0, 0, 10, 20], zoom: 1 }],
      zoom: 1,
      expected: [[0, 0, 10, 20]],
    },
    {
      name: "a record without a zoom is taken to be at the current zoom",
      spans: [{ rect: [1, 2, 3, 22] }],
      pii: [],
      zoom: 1.5,
      expected: [[1, 2, 3, 25]],
    },
    {
      name: "rectangles that are not four finite numbers with positive extent are dropped",
      spans: [
        { rect: [10, 10, 5, 20], zoom: 1 },
        { rect: [10, 10, 20, 10], zoom: 1 },
        { rect: [0, 0, Number.NaN, 5], zoom: 1 },
        { rect: [0, 0, 5], zoom: 1 },
        { rect: ["0", 0, 5, 5], zoom: 1 },
        { rect: null, zoom: 1 },
        { rect: [0, 0, 5, 20], zoom: 1 },
      ],
      pii: [
        { rect: [0, 0, Infinity, 5], zoom: 1 },
        { rect: [1, 1, 2, 2], zoom: 1 },
      ],
      zoom: 1,
      expected: [
        [0, 0, 5, 23],
        [1, 1, 2, 2],
      ],
    },
  ];
  for (const { name, spans, pii, zoom, expected } of cases) {
    it(name, () => assert.deepEqual(maskRectsAtZoom(spans, pii, zoom), expected));
  }
});
