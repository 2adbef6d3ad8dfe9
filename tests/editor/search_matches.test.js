import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { findSpansForMatch, performSearch, spanEnds } from "../../editor/text/search_matches.js";

/** @param {string[][]} pageSpans each page's span contributions */
const pagesOf = (...pageSpans) =>
  pageSpans.map((spanTexts, index) => ({ pageNum: index + 1, pageContainer: `page ${index + 1}`, spanTexts }));

/** A result as [pageNum, begin divIdx, begin offset, end divIdx, end offset]. */
const brief = (results) =>
  results.map(({ pageNum, begin, end }) => [pageNum, begin.divIdx, begin.offset, end.divIdx, end.offset]);

describe("searching the pages' text", () => {
  const cases = [
    {
      name: "overlapping matches are all kept",
      pages: [["aaa"]],
      query: "aa",
      expected: [
        [1, 0, 0, 0, 2],
        [1, 0, 1, 0, 3],
      ],
    },
    {
      name: "a match across two spans starts in the first and ends in the second",
      pages: [["Hello wo", "rld again"]],
      query: "world",
      expected: [[1, 0, 6, 1, 3]],
    },
    {
      name: "a match over three spans ends in the third",
      pages: [["ab", "c", "de"]],
      query: "bcd",
      expected: [[1, 0, 1, 2, 1]],
    },
    {
      name: "an edited span contributes nothing, and the spans after it keep their indexes",
      pages: [["Total ", "", "due now"]],
      query: "due",
      expected: [[1, 2, 0, 2, 3]],
    },
    {
      name: "the text on both sides of an edited span joins across it",
      pages: [["Total ", "", "due"]],
      query: "total due",
      expected: [[1, 0, 0, 2, 3]],
    },
    {
      name: "a match ending at a span's end ends in that span, not in the empty span after it",
      pages: [["abc", "", "def"]],
      query: "abc",
      expected: [[1, 0, 0, 0, 3]],
    },
    {
      name: "a match after an empty first span starts in the span that holds it",
      pages: [["", "abc"]],
      query: "ab",
      expected: [[1, 1, 0, 1, 2]],
    },
    {
      name: "case is ignored in the query and the text",
      pages: [["Annual REPORT"]],
      query: "Report",
      expected: [[1, 0, 7, 0, 13]],
    },
    {
      name: "a letter whose lower case is longer keeps the offsets after it",
      pages: [["İstanbul report"]],
      query: "REPORT",
      expected: [[1, 0, 9, 0, 15]],
    },
    {
      name: "results come in page order, then text order",
      pages: [["report", " report"], ["no match"], ["report"]],
      query: "report",
      expected: [
        [1, 0, 0, 0, 6],
        [1, 1, 1, 1, 7],
        [3, 0, 0, 0, 6],
      ],
    },
    {
      name: "the query is trimmed",
      pages: [["a report"]],
      query: "  report \n",
      expected: [[1, 0, 2, 0, 8]],
    },
    { name: "a blank query finds nothing", pages: [["   "]], query: "  ", expected: [] },
    { name: "a text the page does not hold finds nothing", pages: [["report"]], query: "reports", expected: [] },
  ];
  for (const { name, pages, query, expected } of cases) {
    it(name, () => {
      assert.deepEqual(brief(performSearch(pagesOf(...pages), query)), expected);
    });
  }

  it("a result names its page, its page's container and the trimmed query", () => {
    const [result] = performSearch(pagesOf(["x"], ["the Word"]), " word ");
    assert.deepEqual(result, {
      pageNum: 2,
      pageContainer: "page 2",
      begin: { divIdx: 0, offset: 4 },
      end: { divIdx: 0, offset: 8 },
      query: "word",
    });
  });

  it("a case-sensitive search matches case", () => {
    const pages = pagesOf(["Report report"]);
    assert.deepEqual(brief(performSearch(pages, "Report", { caseSensitive: true })), [[1, 0, 0, 0, 6]]);
    assert.deepEqual(brief(performSearch(pages, "REPORT", { caseSensitive: true })), []);
  });
});

describe("mapping a match to its spans", () => {
  const ends = spanEnds(["ab", "", "cde"]);
  const cases = [
    { name: "inside one span", start: 2, end: 4, expected: { begin: [2, 0], end: [2, 2] } },
    { name: "across the empty span", start: 1, end: 3, expected: { begin: [0, 1], end: [2, 1] } },
    { name: "running past the last span", start: 3, end: 6, expected: null },
    { name: "starting past the last span", start: 5, end: 6, expected: null },
  ];
  for (const { name, start, end, expected } of cases) {
    it(name, () => {
      const spans = findSpansForMatch(ends, start, end);
      const shown = spans && {
        begin: [spans.begin.divIdx, spans.begin.offset],
        end: [spans.end.divIdx, spans.end.offset],
      };
      assert.deepEqual(shown, expected);
    });
  }
});
