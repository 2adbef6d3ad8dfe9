import assert from "node:assert/strict";
import { describe, it, mock } from "node:test";

import { nonOverlappingHits, processEditedSpans } from "../../editor/text/edited_spans.js";

/**
 * A page of spans written as strings; a leading "*" marks an edited span. Span ids are "p<page>s<index>"
 * and text item ids are the span's index.
 * @param {number} originalPage
 * @param {string[]} texts
 */
function page(originalPage, texts) {
  return {
    originalPage,
    spans: texts.map((text, index) => ({
      spanId: `p${originalPage}s${index}`,
      text: text.replace(/^\*/, ""),
      textItemId: index,
      edited: text.startsWith("*"),
    })),
  };
}

/** A request as [spanId, text, pageNum, occurrence, totalOccurrences, target item index]. */
const brief = (requests) =>
  requests.map((request) => [
    request.spanId,
    request.text,
    request.pageNum,
    request.occurrence,
    request.totalOccurrences,
    request.target?.itemIndex ?? null,
  ]);

describe("edited spans become deletion requests numbered by occurrence", () => {
  const cases = [
    {
      name: "of two identical words, the second one clicked is occurrence 2",
      pages: [page(1, ["the", "cat", "and", "*the", "dog"])],
      expected: [["p1s3", "the", 1, 2, 2, 3]],
    },
    {
      name: "of two identical words, the first one clicked is occurrence 1",
      pages: [page(1, ["*the", "cat", "and", "the", "dog"])],
      expected: [["p1s0", "the", 1, 1, 2, 0]],
    },
    {
      name: "copies on earlier pages count first, whatever order the pages come in",
      pages: [page(3, ["*total due"]), page(1, ["total due"]), page(2, ["no copy", "Total Due"])],
      expected: [["p3s0", "total due", 3, 3, 3, 0]],
    },
    {
      name: "case is ignored when counting",
      pages: [page(1, ["The", "end", "*THE"])],
      expected: [["p1s2", "THE", 1, 2, 2, 2]],
    },
    {
      name: "texts are trimmed and blank spans add nothing to the document text",
      pages: [page(1, ["  ", " the ", "\t", "* the"])],
      expected: [["p1s3", "the", 1, 2, 2, 3]],
    },
    {
      name: "hits do not overlap: a span inside a repeated run keeps its own count",
      pages: [page(1, ["ab", "ab", "*ab"])],
      expected: [["p1s2", "ab", 1, 3, 3, 2]],
    },
    {
      name: "several edited spans each get their own occurrence, in document order",
      pages: [page(2, ["*cat", "dog"]), page(1, ["cat", "*dog"])],
      expected: [
        ["p1s1", "dog", 1, 1, 2, 1],
        ["p2s0", "cat", 2, 2, 2, 0],
      ],
    },
    {
      name: "an edited span whose text is blank asks for nothing",
      pages: [page(1, ["word", "* "])],
      expected: [],
    },
  ];
  for (const { name, pages, expected } of cases) {
    it(name, () => {
      const warn = mock.method(console, "warn", () => {});
      try {
        const requests = processEditedSpans(pages);
        assert.deepEqual(brief(requests), expected);
        assert.ok(requests.every((request) => request.replacement === ""));
        assert.equal(warn.mock.callCount(), 0);
      } finally {
        warn.mock.restore();
      }
    });
  }

  it("a span whose start lies inside an earlier, overlapping hit takes occurrence 1 with a warning", () => {
    const warn = mock.method(console, "warn", () => {});
    try {
      // Document text "aaa": "aa" is found at 0, and the search goes on after it, so the hit at 1
      // (where the edited span starts) is never seen.
      const requests = processEditedSpans([page(4, ["a", "*aa"])]);
      assert.deepEqual(brief(requests), [["p4s1", "aa", 4, 1, 1, 1]]);
      assert.deepEqual(
        warn.mock.calls.map((call) => call.arguments[0]),
        ["JS: No exact match found for span p4s1 at index 1. Using first occurrence."],
      );
    } finally {
      warn.mock.restore();
    }
  });

  it("a span with no text item id is sent without a target", () => {
    const [request] = processEditedSpans([{ originalPage: 1, spans: [{ spanId: "x", text: "alone", edited: true }] }]);
    assert.equal(request.target, undefined);
    assert.deepEqual([request.occurrence, request.totalOccurrences, request.pageNum], [1, 1, 1]);
  });

  it("the target names the clicked span's page and text item", () => {
    const [request] = processEditedSpans([
      { originalPage: 7, spans: [{ spanId: "x", text: "item", textItemId: "12", edited: true }] },
    ]);
    assert.deepEqual(request.target, { page: 7, itemIndex: 12 });
  });
});

describe("hits without overlap", () => {
  const cases = [
    { text: "aaaa", needle: "aa", expected: [0, 2] },
    { text: "abcabc", needle: "abc", expected: [0, 3] },
    { text: "abc", needle: "x", expected: [] },
    { text: "aaa", needle: "aa", expected: [0] },
  ];
  for (const { text, needle, expected } of cases) {
    it(`"${needle}" in "${text}"`, () => assert.deepEqual(nonOverlappingHits(text, needle), expected));
  }
});
