import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  CONTROL_CHARACTER_MESSAGE,
  EMPTY_COMMENT_MESSAGE,
  EMPTY_URL_MESSAGE,
  UNSAFE_URL_MESSAGE,
  acceptLinkUrl,
  commentTooltip,
  createCommentRecord,
  createLinkRecord,
  editCommentRecord,
  linkedElementUrls,
  storeLink,
  uprightIconRotation,
} from "../../editor/model/notes.js";

describe("a new comment", () => {
  it("stores the click divided by the zoom, so the same place gives the same record at any zoom", () => {
    const atOne = createCommentRecord({ id: "a", clickX: 150, clickY: 90, zoom: 1, author: "Ann", text: "Check" });
    const atTwo = createCommentRecord({ id: "b", clickX: 300, clickY: 180, zoom: 2, author: "Ann", text: "Check" });
    const atHalf = createCommentRecord({ id: "c", clickX: 75, clickY: 45, zoom: 0.5, author: "Ann", text: "Check" });
    for (const record of [atOne, atTwo, atHalf]) assert.deepEqual([record.x, record.y], [150, 90]);
  });

  it("is yellow, keeps its text as typed and names its author", () => {
    const cases = [
      ["Ann", "Ann"],
      ["  Bob  ", "Bob"],
      ["", "Anonymous"],
      ["   ", "Anonymous"],
    ];
    for (const [typed, stored] of cases) {
      const record = createCommentRecord({
        id: "x",
        clickX: 0,
        clickY: 0,
        zoom: 1,
        author: typed,
        text: "Line 1\nLine 2",
      });
      assert.equal(record.author, stored, `author typed as ${JSON.stringify(typed)}`);
      assert.equal(record.text, "Line 1\nLine 2");
      assert.deepEqual(record.color, [1, 1, 0]);
    }
  });

  it("is refused without text", () => {
    for (const text of ["", "  \n\t "]) {
      assert.throws(
        () => createCommentRecord({ id: "x", clickX: 1, clickY: 1, zoom: 1, author: "Ann", text }),
        new Error(EMPTY_COMMENT_MESSAGE),
      );
    }
  });

  it("does not share its colour with other comments", () => {
    const first = createCommentRecord({ id: "a", clickX: 0, clickY: 0, zoom: 1, author: "", text: "a" });
    first.color[0] = 0;
    const second = createCommentRecord({ id: "b", clickX: 0, clickY: 0, zoom: 1, author: "", text: "b" });
    assert.deepEqual(second.color, [1, 1, 0]);
  });
});

describe("editing a comment", () => {
  it("updates author and text and keeps its place; empty text leaves it as it was", () => {
    const record = { id: "c", x: 10, y: 20, author: "Ann", text: "Old", color: [1, 1, 0] };
    editCommentRecord(record, { author: "", text: "New" });
    assert.deepEqual(record, { id: "c", x: 10, y: 20, author: "Anonymous", text: "New", color: [1, 1, 0] });
    assert.throws(() => editCommentRecord(record, { author: "Bob", text: " " }), new Error(EMPTY_COMMENT_MESSAGE));
    assert.deepEqual([record.author, record.text], ["Anonymous", "New"]);
  });

  it("shows author, colon, blank and text as the tooltip", () => {
    assert.equal(commentTooltip({ author: "Ann", text: "See page 2" }), "Ann: See page 2");
  });
});

describe("the comment icon on a turned page", () => {
  it("is turned back by the page's user rotation", () => {
    const cases = [
      [undefined, 0],
      [0, 0],
      [90, -90],
      [180, -180],
      [270, -270],
      [-90, -270],
      [450, -90],
    ];
    for (const [rotation, expected] of cases) assert.equal(uprightIconRotation(rotation), expected, `${rotation}`);
  });
});

describe("link addresses", () => {
  it("are kept as typed, trimmed, for web and e-mail addresses and addresses without a scheme", () => {
    const cases = [
      ["  https://example.org/a?b=c#d  ", "https://example.org/a?b=c#d"],
      ["HTTP://EXAMPLE.ORG", "HTTP://EXAMPLE.ORG"],
      ["mailto:someone@example.org", "mailto:someone@example.org"],
      ["www.example.org/path", "www.example.org/path"],
      ["example.org:8080/report", "example.org:8080/report"],
      ["localhost:3000", "localhost:3000"],
      ["https://example.org/ünï", "https://example.org/ünï"],
      ["/relative/path?x=a:b", "/relative/path?x=a:b"],
    ];
    for (const [typed, stored] of cases) assert.equal(acceptLinkUrl(typed), stored, typed);
  });

  it("are refused when empty", () => {
    for (const typed of ["", "   ", undefined]) assert.throws(() => acceptLinkUrl(typed), new Error(EMPTY_URL_MESSAGE));
  });

  it("are refused when they name a scheme a click must not run", () => {
    const cases = [
      "javascript:alert(1)",
      " JavaScript:alert(1)",
      "javascript:1;alert(1)",
      "\u200bjavascript:alert(1)",
      "data:text/html;base64,PHNjcmlwdD4=",
      "file:///etc/passwd",
      "vbscript:msgbox",
      "launch:calc.exe",
      "ftp://example.org/file",
      "https:",
    ];
    for (const typed of cases) assert.throws(() => acceptLinkUrl(typed), new Error(UNSAFE_URL_MESSAGE), typed);
  });

  it("are refused with control characters, which readers drop before reading the scheme", () => {
    for (const typed of ["java\tscript:alert(1)", "java\nscript:alert(1)", "https://a.org/\u0000x", "a\u007fb"]) {
      assert.throws(() => acceptLinkUrl(typed), new Error(CONTROL_CHARACTER_MESSAGE), JSON.stringify(typed));
    }
  });
});

describe("a link record", () => {
  it("takes the element's box on screen divided by the zoom and the trimmed URL", () => {
    const box = { left: 200, top: 100, width: 400, height: 60 };
    const link = createLinkRecord({ elementId: "element_7", url: " https://a.org ", box, zoom: 2, now: 5 });
    assert.deepEqual(link, { elementId: "element_7", url: "https://a.org", x: 100, y: 50, width: 200, height: 30 });
  });

  it("names an element without id by the time in milliseconds", () => {
    const box = { left: 0, top: 0, width: 10, height: 10 };
    for (const elementId of [undefined, ""]) {
      const link = createLinkRecord({ elementId, url: "https://a.org", box, zoom: 1, now: 1700000000123 });
      assert.equal(link.elementId, 1700000000123);
    }
  });

  it("is not made for a refused URL", () => {
    const box = { left: 0, top: 0, width: 10, height: 10 };
    assert.throws(
      () => createLinkRecord({ elementId: "e", url: "javascript:alert(1)", box, zoom: 1, now: 1 }),
      new Error(UNSAFE_URL_MESSAGE),
    );
  });
});

describe("storing links", () => {
  it("replaces the link of the same element on a page and keeps the others", () => {
    const map = {};
    storeLink(map, 2, { elementId: "a", url: "https://one.org", x: 1, y: 1, width: 1, height: 1 });
    storeLink(map, 2, { elementId: "b", url: "https://two.org", x: 2, y: 2, width: 2, height: 2 });
    storeLink(map, 2, { elementId: "a", url: "https://three.org", x: 3, y: 3, width: 3, height: 3 });
    assert.deepEqual(
      map[2].map((link) => [link.elementId, link.url, link.x]),
      [
        ["a", "https://three.org", 3],
        ["b", "https://two.org", 2],
      ],
    );
  });

  it("tells the URL of every linked element across pages, numeric ids as text", () => {
    const map = {
      1: [{ elementId: "a", url: "https://one.org" }],
      3: [
        { elementId: 1700000000123, url: "https://two.org" },
        { elementId: "a", url: "https://later.org" },
      ],
    };
    assert.deepEqual(
      [...linkedElementUrls(map)],
      [
        ["a", "https://later.org"],
        ["1700000000123", "https://two.org"],
      ],
    );
    assert.equal(linkedElementUrls(undefined).size, 0);
  });
});
