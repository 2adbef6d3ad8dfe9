import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { pastedRecord } from "../../editor/model/elements.js";
import { structuralCopy } from "../../editor/model/history.js";
import {
  acceptedBorderWidth,
  acceptedTableFontSize,
  applyTableGeometry,
  cellTopPaddingPx,
  columnWidths,
  createTableRecord,
  growRowToFit,
  movedColumnBorder,
  movedRowBorder,
  nextCell,
  rowHeights,
  scaledTable,
  tableGeometry,
  tablePlacement,
} from "../../editor/model/tables.js";

/** A table whose columns and rows have the given sizes. */
function tableOf(widths, heights) {
  const table = createTableRecord({ id: "element_1", x: 100, y: 200, rows: heights.length, cols: widths.length });
  applyTableGeometry(table, { x: 100, y: 200, widths, heights });
  return table;
}

const total = (sizes) => sizes.reduce((sum, size) => sum + size, 0);

describe("a new table", () => {
  it("has the picked size of empty 80 × 28 cells, in its own cell objects", () => {
    const table = createTableRecord({ id: "element_7", x: 10, y: 20, rows: 2, cols: 3 });
    assert.deepEqual(
      { ...table, cells: undefined },
      {
        id: "element_7",
        x: 10,
        y: 20,
        rotation: 0,
        rows: 2,
        cols: 3,
        cells: undefined,
        fontFamily: "helvetica",
        fontSize: 12,
        borderWidth: 1,
        borderColor: "#d1d5db",
      },
    );
    assert.equal(table.cells.length, 2);
    for (const row of table.cells) assert.deepEqual(row, Array(3).fill({ text: "", width: 80, height: 28 }));
    table.cells[0][0].text = "only here";
    assert.equal(table.cells[1][1].text, "", "cells do not share one object");
  });

  it("is centred in the visible part of the page and 50 units below its top, at any zoom", () => {
    const cases = [
      // visible part (page pixels), columns, zoom → stored place
      { visible: { left: 0, top: 0, width: 816 }, cols: 3, zoom: 1, place: { x: 288, y: 50 } },
      { visible: { left: 0, top: 300, width: 1632 }, cols: 3, zoom: 2, place: { x: 288, y: 200 } },
      { visible: { left: 100, top: 40, width: 400 }, cols: 8, zoom: 1, place: { x: -20, y: 90 } },
    ];
    for (const { visible, cols, zoom, place } of cases) assert.deepEqual(tablePlacement(visible, cols, zoom), place);
  });

  it("pasted onto its own page is a deep copy 20 units away", () => {
    const table = tableOf([80, 80], [28, 28]);
    table.cells[1][0].text = "kept";
    const copy = pastedRecord({ map: "tables", record: table, sourcePage: 1 }, 1, { now: 5, copy: structuralCopy });
    assert.deepEqual([copy.id, copy.x, copy.y], ["table-5", 120, 220]);
    copy.cells[1][0].text = "changed";
    assert.equal(table.cells[1][0].text, "kept");
  });
});

describe("geometry of a table", () => {
  it("takes column widths from the first row and row heights from each row's first cell", () => {
    const table = tableOf([60, 90, 120], [28, 40]);
    assert.deepEqual(columnWidths(table), [60, 90, 120]);
    assert.deepEqual(rowHeights(table), [28, 40]);
    for (const row of table.cells)
      assert.deepEqual(
        row.map((cell) => cell.width),
        [60, 90, 120],
      );
    assert.deepEqual(
      table.cells[1].map((cell) => cell.height),
      [40, 40, 40],
    );
  });
});

describe("resizing a table by a handle", () => {
  const start = tableGeometry(tableOf([60, 100], [20, 30]));

  it("scales every column and row by the new size ÷ the size at the press; left and top handles move it", () => {
    const cases = [
      // handle, pointer movement (units) → x, y, widths, heights
      { handle: "se", dx: 80, dy: 25, want: { x: 100, y: 200, widths: [90, 150], heights: [30, 45] } },
      { handle: "nw", dx: 80, dy: 25, want: { x: 180, y: 225, widths: [30, 50], heights: [10, 15] } },
      { handle: "ne", dx: -40, dy: -50, want: { x: 100, y: 150, widths: [45, 75], heights: [40, 60] } },
      { handle: "sw", dx: -160, dy: 0, want: { x: -60, y: 200, widths: [120, 200], heights: [20, 30] } },
    ];
    for (const { handle, dx, dy, want } of cases) {
      assert.deepEqual(scaledTable(start, handle, dx, dy), want, handle);
    }
  });

  it("never goes below a fifth of its size at the press on either axis", () => {
    const shrunk = scaledTable(start, "se", -500, -500);
    assert.deepEqual(
      [shrunk.widths, shrunk.heights],
      [
        [12, 20],
        [4, 6],
      ],
    );
    const fromTopLeft = scaledTable(start, "nw", 500, 500);
    assert.deepEqual([fromTopLeft.x, fromTopLeft.y], [100 + 160 * 0.8, 200 + 50 * 0.8]);
  });

  it("is written into every cell", () => {
    const table = tableOf([60, 100], [20, 30]);
    applyTableGeometry(table, scaledTable(tableGeometry(table), "se", 160, 50));
    assert.deepEqual(
      table.cells.map((row) => row.map((cell) => [cell.width, cell.height])),
      [
        [
          [120, 40],
          [200, 40],
        ],
        [
          [120, 60],
          [200, 60],
        ],
      ],
    );
  });
});

describe("dragging the border between two columns or two rows", () => {
  it("moves only that border, keeping the total, each side at least its minimum", () => {
    const cases = [
      // sizes, border after entry, movement → sizes (null: that border does not move)
      { move: movedColumnBorder, sizes: [80, 80, 80], index: 0, delta: 30, want: [110, 50, 80] },
      { move: movedColumnBorder, sizes: [80, 80, 80], index: 1, delta: -25, want: [80, 55, 105] },
      { move: movedColumnBorder, sizes: [80, 80, 80], index: 0, delta: 200, want: [140, 20, 80] },
      { move: movedColumnBorder, sizes: [80, 80, 80], index: 0, delta: -200, want: [20, 140, 80] },
      { move: movedColumnBorder, sizes: [80, 80, 80], index: 2, delta: 10, want: null },
      { move: movedRowBorder, sizes: [28, 28], index: 0, delta: 40, want: [35, 21] },
      { move: movedRowBorder, sizes: [28, 28], index: 0, delta: -40, want: [21, 35] },
      { move: movedRowBorder, sizes: [28, 28], index: 1, delta: 5, want: null },
      { move: movedRowBorder, sizes: [28, 50, 28], index: 1, delta: 10, want: [28, 57, 21] },
    ];
    for (const { move, sizes, index, delta, want } of cases) {
      const moved = move(sizes, index, delta);
      assert.deepEqual(moved, want, `${move.name} ${sizes} at ${index} by ${delta}`);
      if (moved) assert.equal(total(moved), total(sizes));
    }
  });

  it("leaves the sizes it was given alone", () => {
    const widths = [80, 80];
    movedColumnBorder(widths, 0, 10);
    assert.deepEqual(widths, [80, 80]);
  });
});

describe("editing a cell", () => {
  it("grows its whole row to the height the text needs, never shrinks it", () => {
    const table = tableOf([80, 80], [28, 28]);
    assert.equal(growRowToFit(table, 1, 45.6), true);
    assert.deepEqual(rowHeights(table), [28, 45.6]);
    assert.deepEqual(
      table.cells[1].map((cell) => cell.height),
      [45.6, 45.6],
    );
    assert.equal(growRowToFit(table, 1, 30), false);
    assert.equal(growRowToFit(table, 0, 28), false);
    assert.equal(growRowToFit(table, 0, 28.02), false, "a layout rounding is not growth");
    assert.deepEqual(rowHeights(table), [28, 45.6]);
  });

  it("goes on with Tab to the right, then the next row, and stops after the last cell", () => {
    const table = tableOf([80, 80, 80], [28, 28]);
    const cases = [
      [0, 0, { row: 0, col: 1 }],
      [0, 2, { row: 1, col: 0 }],
      [1, 2, null],
    ];
    for (const [row, col, want] of cases) assert.deepEqual(nextCell(table, row, col), want);
    assert.deepEqual(nextCell(table, 1, 0, { backwards: true }), { row: 0, col: 2 });
    assert.equal(nextCell(table, 0, 0, { backwards: true }), null);
  });
});

describe("the table controls", () => {
  it("fall back to size 12 and border 1 when given no number", () => {
    const cases = [
      [acceptedTableFontSize, "18", 18],
      [acceptedTableFontSize, "9.5", 9.5],
      [acceptedTableFontSize, "", 12],
      [acceptedTableFontSize, "big", 12],
      [acceptedTableFontSize, "0", 12],
      [acceptedBorderWidth, "3", 3],
      [acceptedBorderWidth, "0", 0],
      [acceptedBorderWidth, "", 1],
      [acceptedBorderWidth, "-2", 1],
    ];
    for (const [accept, value, want] of cases) assert.equal(accept(value), want, `${accept.name}(${value})`);
  });
});

describe("the first line of a cell", () => {
  it("has its baseline 4 units plus the font size below the cell's top, at any zoom", () => {
    // Liberation Sans: ascent 0.905, descent 0.212 of the size.
    const cases = [
      { fontSize: 12, zoom: 1 },
      { fontSize: 12, zoom: 2 },
      { fontSize: 20, zoom: 1.5 },
    ];
    for (const { fontSize, zoom } of cases) {
      const sizePx = fontSize * zoom;
      const face = { ascent: 0.905 * sizePx, descent: 0.212 * sizePx };
      const padding = cellTopPaddingPx({ fontSize }, face, zoom);
      const ascent = Math.round(face.ascent);
      const halfLeading = (1.2 * sizePx - ascent - Math.round(face.descent)) / 2;
      const baseline = padding + halfLeading + ascent;
      assert.ok(Math.abs(baseline - (4 + fontSize) * zoom) <= 1, `${fontSize} at ${zoom}: ${baseline}`);
    }
  });
});
