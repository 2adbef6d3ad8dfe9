import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { DETERMINISTIC_PII_CATEGORIES, buildCustomPiiCategory } from "../../editor/text/pii_patterns.js";
import {
  annotationTextOverrides,
  assignPiiDocumentOccurrences,
  boxEntryKey,
  buildPiiScanTextModel,
  dedupePiiResults,
  findPiiMatchesForCategory,
  mergeQueued,
  queueEntriesOf,
  textEntryKey,
  withoutQueuedPiiRedactions,
} from "../../editor/text/pii_scan.js";

const { email, phone } = DETERMINISTIC_PII_CATEGORIES;

/**
 * A page from its spans' texts; a text starting with "!" is an edited span.
 * @param {number} pageNum
 * @param {string[]} texts
 * @param {{annotationId: string, text: string}[]} [annotationItems]
 */
function page(pageNum, texts, annotationItems = []) {
  const spans = texts.map((text, index) => {
    const edited = text.startsWith("!");
    return { spanId: `p${pageNum}s${index}`, text: edited ? text.slice(1) : text, textItemId: index * 2, edited };
  });
  return { pageNum, pageContainer: `view ${pageNum}`, spans, annotationItems };
}

/** Scans pages with categories in order, as the scan does; returns the results with occurrences. */
function scan(pages, categories, queues = { pendingPiiRedactions: [], pendingPiiAnnotationRedactions: [] }) {
  const model = buildPiiScanTextModel(pages);
  const found = categories.flatMap(([id, category]) => findPiiMatchesForCategory(model, id, category));
  return withoutQueuedPiiRedactions(assignPiiDocumentOccurrences(dedupePiiResults(found), model.documentText), queues);
}

describe("the page text joins spans with a space only where words would run together", () => {
  const cases = [
    { name: "two words", spans: ["Hello", "world"], text: "Hello world" },
    { name: "after an at sign", spans: ["jane@", "example.com"], text: "jane@example.com" },
    { name: "before a full stop", spans: ["example", ".com"], text: "example.com" },
    { name: "after a hyphen", spans: ["555-", "0199"], text: "555-0199" },
    { name: "before a slash", spans: ["and", "/or"], text: "and/or" },
    { name: "after a space", spans: ["Total ", "due"], text: "Total due" },
    { name: "before a line break", spans: ["Total", "\ndue"], text: "Total\ndue" },
    { name: "around an empty span, as if it were not there", spans: ["Total", "", "due"], text: "Total due" },
  ];
  for (const { name, spans, text } of cases) {
    it(name, () => {
      assert.equal(buildPiiScanTextModel([page(1, spans)]).pages[0].pageText, text);
    });
  }

  it("pages follow each other with nothing between them", () => {
    const model = buildPiiScanTextModel([page(1, ["one", "two"]), page(3, ["three"])]);
    assert.equal(model.documentText, "one twothree");
    assert.deepEqual(
      model.pages.map((p) => [p.pageNum, p.globalStartIndex]),
      [
        [1, 0],
        [3, 7],
      ],
    );
  });

  it("keeps only the text boxes that have text", () => {
    const model = buildPiiScanTextModel([
      page(
        1,
        ["x"],
        [
          { annotationId: "a", text: "  " },
          { annotationId: "b", text: "Note" },
        ],
      ),
    ]);
    assert.deepEqual(model.pages[0].annotationItems, [{ annotationId: "b", text: "Note" }]);
  });
});

describe("matches are mapped back to their spans", () => {
  /** A result as [text, begin divIdx, begin offset, end divIdx, end offset]. */
  const brief = (results) =>
    results.map((r) => [r.matchedText, r.begin.divIdx, r.begin.offset, r.end.divIdx, r.end.offset]);

  it("an e-mail address split after its at sign is found once, over both spans", () => {
    const results = scan([page(1, ["Write to jane@", "example.com today"])], [["email", email]]);
    assert.deepEqual(brief(results), [["jane@example.com", 0, 9, 1, 11]]);
  });

  it("a match after a separator starts at the right offset of the next span", () => {
    const results = scan([page(1, ["Call", "555-123-4567", "now"])], [["phone", phone]]);
    assert.deepEqual(brief(results), [["555-123-4567", 1, 0, 1, 12]]);
  });

  it("a match inside or touching an edited span is never reported; the others are", () => {
    const pages = [page(1, ["!Call 555-123-4567", "or 555-", "!987-6543", "or 555-222-3333"])];
    assert.deepEqual(
      scan(pages, [["phone", phone]]).map((r) => r.matchedText),
      ["555-222-3333"],
    );
  });

  it("the global position counts the pages before", () => {
    const results = scan([page(1, ["Intro"]), page(2, ["Call 555-123-4567"])], [["phone", phone]]);
    assert.deepEqual(
      results.map((r) => [r.pageNum, r.pageContainer, r.globalStartIndex]),
      [[2, "view 2", "Intro".length + "Call ".length]],
    );
  });
});

describe("a match inside one text item names that item for the rewrite", () => {
  const cases = [
    {
      name: "the only copy in its span",
      spans: ["Name", "Call 555-123-4567 today"],
      target: { page: 4, itemIndex: 2 },
    },
    { name: "a span holding the text twice names no item", spans: ["555-123-4567 or 555-123-4567"], target: undefined },
    { name: "a match over two spans names no item", spans: ["Call 555-", "123-4567"], target: undefined },
  ];
  for (const { name, spans, target } of cases) {
    it(name, () => {
      const [first] = scan([page(4, spans)], [["phone", phone]]);
      assert.deepEqual(first.target, target);
    });
  }
});

describe("occurrences count every copy of the text in the document", () => {
  it("the third of three copies of an address, alone approved, is queued as occurrence 3", () => {
    const pages = [page(1, ["From a@corvex.io"]), page(2, ["Cc A@Corvex.io"]), page(3, ["Reply to a@corvex.io"])];
    const results = scan(pages, [["email", email]]);
    assert.deepEqual(
      results.map((r) => r.occurrence),
      [1, 2, 3],
    );
    for (const result of results) result.approved = result.pageNum === 3;
    const { text } = queueEntriesOf(results);
    assert.deepEqual(
      text.map((entry) => [entry.text, entry.pageNum, entry.occurrence, entry.replacement]),
      [["a@corvex.io", 3, 3, ""]],
    );
  });

  it("a copy no pattern matched still counts", () => {
    // The first number runs on into a fifth digit, so it is no phone number, but holds the text.
    const results = scan([page(1, ["ref 555-123-45678 or call 555-123-4567"])], [["phone", phone]]);
    assert.deepEqual(
      results.map((r) => [r.matchedText, r.occurrence]),
      [["555-123-4567", 2]],
    );
  });

  it("copies running back to back are counted without overlap", () => {
    const results = scan([page(1, ["aaaa"])], [["custom", buildCustomPiiCategory(["aa"])]]);
    assert.deepEqual(
      results.map((r) => [r.globalStartIndex, r.occurrence]),
      [
        [0, 1],
        [2, 2],
      ],
    );
  });

  it("without an occurrence, a result takes its place among the results of the same text", () => {
    const results = scan([page(1, ["x@y.io and X@Y.io"])], [["email", email]]);
    for (const result of results) delete result.occurrence;
    assert.deepEqual(
      queueEntriesOf(results).text.map((entry) => entry.occurrence),
      [1, 2],
    );
  });
});

describe("scanning again", () => {
  it("does not list matches already queued, in page text or in text boxes", () => {
    const pages = [
      page(1, ["Call 555-123-4567 or 555-123-4567"], [{ annotationId: "box", text: "cell 555-987-6543" }]),
    ];
    const first = scan(pages, [["phone", phone]]);
    assert.equal(first.length, 3);
    first[1].approved = false;
    const entries = queueEntriesOf(first);
    const queues = { pendingPiiRedactions: entries.text, pendingPiiAnnotationRedactions: entries.boxes };
    const second = scan(pages, [["phone", phone]], queues);
    assert.deepEqual(
      second.map((r) => [r.sourceType, r.occurrence]),
      [["pdf-text", 2]],
    );
  });

  it("the same match found by two categories is listed once, under the first", () => {
    const custom = buildCustomPiiCategory(["555-123-4567"]);
    const results = scan(
      [page(1, ["Call 555-123-4567"])],
      [
        ["phone", phone],
        ["custom", custom],
      ],
    );
    assert.deepEqual(
      results.map((r) => r.categoryLabel),
      ["Phone"],
    );
  });

  it("queueing a match again replaces the older entry", () => {
    const results = scan([page(1, ["Call 555-123-4567"])], [["phone", phone]]);
    const once = mergeQueued([], queueEntriesOf(results).text, textEntryKey);
    const twice = mergeQueued(
      once,
      queueEntriesOf(scan([page(1, ["Call 555-123-4567"])], [["phone", phone]])).text,
      textEntryKey,
    );
    assert.equal(twice.length, 1);
    assert.notEqual(twice[0].id, once[0].id);
  });
});

describe("text boxes", () => {
  const boxes = {
    1: [
      { id: "memo", text: "Prepared for John W. Doe by john" },
      { id: "other", text: "Unrelated" },
    ],
  };

  it("a custom term in a text box is cut out of the box's text for the export", () => {
    const pages = [page(1, ["Body text"], [{ annotationId: "memo", text: boxes[1][0].text }])];
    const results = scan(pages, [["custom", buildCustomPiiCategory(["John W. Doe", "John"])]]);
    assert.deepEqual(
      results.map((r) => [r.sourceType, r.annotationId, r.annotationStartIndex, r.annotationLength]),
      [
        ["annotation", "memo", 13, 11],
        ["annotation", "memo", 28, 4],
      ],
    );
    const queue = mergeQueued([], queueEntriesOf(results).boxes, boxEntryKey);
    assert.deepEqual(annotationTextOverrides(queue, boxes), { memo: "Prepared for  by " });
  });

  it("text-box results sort after every page-text result", () => {
    const pages = [page(1, ["a@b.io"], [{ annotationId: "memo", text: "c@d.io" }]), page(2, ["e@f.io"])];
    const results = scan(pages, [["email", email]]);
    const sorted = [...results].sort((a, b) => a.globalStartIndex - b.globalStartIndex);
    assert.deepEqual(
      sorted.map((r) => r.matchedText),
      ["a@b.io", "e@f.io", "c@d.io"],
    );
  });

  it("a queued match of a box that no longer exists overrides nothing", () => {
    const queue = [
      {
        id: "q",
        annotationId: "gone",
        pageNum: 1,
        startIndex: 0,
        length: 3,
        text: "abc",
        replacement: "",
        categoryId: "custom",
        categoryLabel: "Custom",
      },
    ];
    assert.deepEqual(annotationTextOverrides(queue, boxes), {});
  });
});
