import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  createPictureRecord,
  fitSignatureToWindow,
  imageMediaType,
  imageSignatureSize,
  inkBounds,
  padBackingScale,
  picturePlacement,
  signaturePlacement,
  signatureSize,
  trimRect,
  visiblePart,
} from "../../editor/model/pictures.js";

/** A transparent RGBA surface with the given pixels opaque (alpha 255) or faint (alpha 1). */
function surface(width, height, inked) {
  const rgba = new Uint8ClampedArray(width * height * 4);
  for (const [x, y, alpha = 255] of inked) rgba[(y * width + x) * 4 + 3] = alpha;
  return rgba;
}

describe("the signature pad", () => {
  it("is backed by at least 300/96 pixels per unit, more on denser screens", () => {
    const cases = [
      [1, 3.125],
      [2, 3.125],
      [4, 4],
      [undefined, 3.125],
    ];
    for (const [ratio, scale] of cases) assert.equal(padBackingScale(ratio), scale, `device pixel ratio ${ratio}`);
  });

  it("finds its ink as the box of every pixel that is not fully transparent", () => {
    const cases = [
      { name: "empty pad", inked: [], bounds: null },
      { name: "one pixel", inked: [[3, 2]], bounds: { left: 3, top: 2, right: 3, bottom: 2 } },
      {
        name: "faint edge counts",
        inked: [
          [1, 1],
          [8, 4, 1],
        ],
        bounds: { left: 1, top: 1, right: 8, bottom: 4 },
      },
      {
        name: "stroke corners",
        inked: [
          [9, 0],
          [0, 5],
        ],
        bounds: { left: 0, top: 0, right: 9, bottom: 5 },
      },
    ];
    for (const { name, inked, bounds } of cases)
      assert.deepEqual(inkBounds(surface(10, 6, inked), 10, 6), bounds, name);
  });

  it("trims to the ink with a 10-pixel margin kept within the surface", () => {
    const pad = { width: 1675, height: 625 };
    const cases = [
      {
        name: "ink in the middle keeps the whole margin",
        ink: { left: 100, top: 200, right: 299, bottom: 249 },
        rect: { x: 90, y: 190, width: 220, height: 70 },
      },
      {
        name: "ink at the top-left corner",
        ink: { left: 0, top: 4, right: 50, bottom: 60 },
        rect: { x: 0, y: 0, width: 61, height: 71 },
      },
      {
        name: "ink at the bottom-right corner",
        ink: { left: 1600, top: 600, right: 1674, bottom: 624 },
        rect: { x: 1590, y: 590, width: 85, height: 35 },
      },
      { name: "an empty pad gives one pixel", ink: null, rect: { x: 0, y: 0, width: 1, height: 1 } },
    ];
    for (const { name, ink, rect } of cases) assert.deepEqual(trimRect(ink, pad), rect, name);
  });

  it("gives signatures their size in base units: pixels over the backing scale", () => {
    assert.deepEqual(signatureSize({ width: 625, height: 312.5 }, 3.125), { width: 200, height: 100 });
    assert.deepEqual(signatureSize({ width: 1, height: 1 }, 4), { width: 0.25, height: 0.25 });
  });
});

describe("a new signature", () => {
  const page = { width: 816, height: 1056 };

  it("is centred in the visible part and on its upper third, kept 10 pixels inside the page", () => {
    const size = { width: 200, height: 60 };
    const cases = [
      {
        name: "whole page in view at zoom 1",
        visible: { left: 0, top: 0, width: 816, height: 900 },
        zoom: 1,
        at: { x: 308, y: 270 },
      },
      {
        name: "lower part of the page in view",
        visible: { left: 0, top: 500, width: 816, height: 556 },
        zoom: 1,
        at: { x: 308, y: 500 + 556 / 3 - 30 },
      },
      {
        name: "a sliver at the top clamps to 10 from the top",
        visible: { left: 0, top: 0, width: 816, height: 30 },
        zoom: 1,
        at: { x: 308, y: 10 },
      },
      {
        name: "a sliver at the bottom stays 10 above the bottom edge",
        visible: { left: 0, top: 1040, width: 816, height: 16 },
        zoom: 1,
        at: { x: 308, y: 1056 - 60 - 10 },
      },
      {
        name: "right part of a zoomed page in view stays 10 inside the right edge",
        visible: { left: 1500, top: 0, width: 132, height: 800 },
        zoom: 2,
        at: { x: (1632 - 400 - 10) / 2, y: (800 / 3 - 60) / 2 },
      },
    ];
    for (const { name, visible, zoom, at } of cases) {
      const pageAtZoom = { width: page.width * (zoom === 2 ? 2 : 1), height: page.height * (zoom === 2 ? 2 : 1) };
      const placed = signaturePlacement(visible, pageAtZoom, size, zoom);
      assert.ok(
        Math.abs(placed.x - at.x) < 1e-9 && Math.abs(placed.y - at.y) < 1e-9,
        `${name}: ${JSON.stringify(placed)}`,
      );
    }
  });

  it("wider than the page still starts 10 pixels inside its left edge", () => {
    const placed = signaturePlacement(
      { left: 0, top: 0, width: 300, height: 300 },
      { width: 300, height: 300 },
      { width: 500, height: 50 },
      1,
    );
    assert.equal(placed.x, 10);
  });

  it("takes at most 80 % of the visible width on narrow windows only", () => {
    const size = { width: 536, height: 200 };
    const cases = [
      { name: "wide window keeps the size", windowWidth: 1280, visibleWidth: 300, zoom: 1, width: 536 },
      { name: "narrow window, narrow view", windowWidth: 768, visibleWidth: 400, zoom: 1, width: 320 },
      { name: "narrow window, zoomed view", windowWidth: 600, visibleWidth: 400, zoom: 2, width: 160 },
      { name: "narrow window, room enough", windowWidth: 700, visibleWidth: 700, zoom: 1, width: 536 },
    ];
    for (const { name, windowWidth, visibleWidth, zoom, width } of cases) {
      const fitted = fitSignatureToWindow(size, { windowWidth, visibleWidth, zoom });
      assert.ok(Math.abs(fitted.width - width) < 1e-9, `${name}: width ${fitted.width}`);
      assert.ok(Math.abs(fitted.width / fitted.height - size.width / size.height) < 1e-9, `${name}: proportions kept`);
    }
  });

  it("from an image keeps its natural size unless the page is smaller", () => {
    const page = { width: 816, height: 1056 };
    assert.deepEqual(imageSignatureSize({ width: 300, height: 100 }, page), { width: 300, height: 100 });
    assert.deepEqual(imageSignatureSize({ width: 1592, height: 400 }, page), { width: 796, height: 200 });
    assert.deepEqual(imageSignatureSize({ width: 100, height: 2072 }, page), { width: 50, height: 1036 });
  });
});

describe("a new picture", () => {
  it("lands left of the visible centre, above its upper third, at least 10 pixels in", () => {
    const cases = [
      { name: "zoom 1", visible: { left: 0, top: 0, width: 816, height: 900 }, zoom: 1, at: { x: 308, y: 250 } },
      {
        name: "zoom 2 divides by the zoom",
        visible: { left: 400, top: 600, width: 1000, height: 600 },
        zoom: 2,
        at: { x: 400, y: 375 },
      },
      {
        name: "narrow view clamps left",
        visible: { left: 0, top: 0, width: 150, height: 900 },
        zoom: 1,
        at: { x: 10, y: 250 },
      },
      {
        name: "short view clamps top",
        visible: { left: 0, top: 0, width: 816, height: 120 },
        zoom: 2,
        at: { x: 154, y: 5 },
      },
    ];
    for (const { name, visible, zoom, at } of cases) assert.deepEqual(picturePlacement(visible, zoom), at, name);
  });

  it("is 200 units wide in its natural proportions, embedded as JPEG only for JPEG data", () => {
    const jpeg = createPictureRecord({
      id: "p",
      data: "data:image/jpeg;base64,/9j/",
      x: 1,
      y: 2,
      naturalWidth: 800,
      naturalHeight: 600,
    });
    assert.deepEqual(
      { ...jpeg, data: undefined },
      { id: "p", x: 1, y: 2, width: 200, height: 150, data: undefined, format: "jpeg", rotation: 0 },
    );
    const png = createPictureRecord({
      id: "q",
      data: "data:image/png;base64,iVBO",
      x: 0,
      y: 0,
      naturalWidth: 50,
      naturalHeight: 400,
    });
    assert.deepEqual([png.width, png.height, png.format], [200, 1600, "png"]);
    const gif = createPictureRecord({
      id: "r",
      data: "data:image/gif;base64,R0lG",
      x: 0,
      y: 0,
      naturalWidth: 10,
      naturalHeight: 10,
    });
    assert.equal(gif.format, "png");
  });
});

describe("images chosen in the desktop's dialog", () => {
  it("are typed by their first bytes, else by their name", () => {
    const bytes = (...values) => Uint8Array.from([...values, ...new Array(12).fill(0)].slice(0, 12));
    const riff = Uint8Array.from(
      [..."RIFF"]
        .map((c) => c.charCodeAt(0))
        .concat(
          [0, 0, 0, 0],
          [..."WEBP"].map((c) => c.charCodeAt(0)),
        ),
    );
    const cases = [
      ["png bytes under a jpg name", bytes(0x89, 0x50, 0x4e, 0x47), "photo.jpg", "image/png"],
      ["jpeg bytes", bytes(0xff, 0xd8, 0xff, 0xe0), "image.png", "image/jpeg"],
      ["gif bytes", bytes(0x47, 0x49, 0x46, 0x38), "x", "image/gif"],
      ["webp container", riff, "x.png", "image/webp"],
      ["unknown bytes, jpeg name", bytes(1, 2, 3), "scan.JPEG", "image/jpeg"],
      ["unknown bytes and name", bytes(1, 2, 3), "noname", "image/png"],
    ];
    for (const [name, head, file, type] of cases) assert.equal(imageMediaType(head, file), type, name);
  });
});

describe("the visible part of a page", () => {
  it("is the page clipped to the frame, relative to the page, or nothing", () => {
    const frame = { left: 0, top: 100, right: 1000, bottom: 900 };
    const cases = [
      {
        name: "page across the top",
        page: { left: 100, top: -200, right: 916, bottom: 856 },
        part: { left: 0, top: 300, width: 816, height: 756 },
      },
      {
        name: "page wider than the frame",
        page: { left: -300, top: 150, right: 1332, bottom: 2262 },
        part: { left: 300, top: 0, width: 1000, height: 750 },
      },
      { name: "page below the frame", page: { left: 100, top: 950, right: 916, bottom: 2006 }, part: null },
    ];
    for (const { name, page, part } of cases) assert.deepEqual(visiblePart(page, frame), part, name);
  });
});
