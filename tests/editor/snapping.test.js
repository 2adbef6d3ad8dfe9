import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { snapBox } from "../../editor/model/snapping.js";

describe("snapping a dragged box", () => {
  const other = { left: 100, top: 100, width: 200, height: 50 }; // bottom at 150, centre x 200

  it("moves the closest edge or centre within 5 pixels onto its target, per axis", () => {
    const cases = [
      [{ left: 400, top: 154, width: 80, height: 30 }, { left: 400, top: 150 }, "top onto the other's bottom"],
      [{ left: 97, top: 300, width: 80, height: 30 }, { left: 100, top: 300 }, "left onto left"],
      [{ left: 162, top: 300, width: 80, height: 30 }, { left: 160, top: 300 }, "centre onto centre"],
      [{ left: 400, top: 300, width: 80, height: 30 }, { left: 400, top: 300 }, "nothing close: unchanged"],
      [{ left: 400, top: 95, width: 80, height: 30 }, { left: 400, top: 95 }, "5 pixels is not close"],
    ];
    for (const [box, expected, why] of cases) {
      const { left, top } = snapBox(box, [other]);
      assert.deepEqual({ left, top }, expected, why);
    }
  });

  it("takes the smallest distance when several pairs are close, and shows each guide once", () => {
    const near = { left: 0, top: 152, width: 10, height: 10 }; // top at 152
    const result = snapBox({ left: 400, top: 153, width: 80, height: 30 }, [other, near]);
    assert.equal(result.top, 152);
    assert.deepEqual(result.guides.y, [150, 152]);
    assert.deepEqual(result.guides.x, []);
    const twice = snapBox({ left: 98, top: 300, width: 80, height: 30 }, [other, { ...other, top: 400 }]);
    assert.deepEqual(twice.guides.x, [100]);
  });
});
