import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { hasPdfSignature, openFailureMessage } from "../../editor/model/open_messages.js";

const text = (value) => new TextEncoder().encode(value);

describe("the message for a file that does not open", () => {
  const cases = [
    { what: "an empty file", bytes: new Uint8Array(0), says: "report.pdf is not a PDF" },
    { what: "plain text", bytes: text("Dear reader, this is a letter."), says: "report.pdf is not a PDF" },
    {
      what: "a PNG",
      bytes: Uint8Array.of(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a),
      says: "report.pdf is not a PDF",
    },
    { what: "a signature cut short", bytes: text("%PDF"), says: "report.pdf is not a PDF" },
    { what: "a PDF cut after its header", bytes: text("%PDF-1.7\n1 0 obj\n<< /Ty"), says: "report.pdf is damaged" },
    {
      what: "a PDF behind leading bytes",
      bytes: text(`${" ".repeat(600)}%PDF-1.4\ngarbage`),
      says: "report.pdf is damaged",
    },
    {
      what: "a signature too far in to count",
      bytes: text(`${"x".repeat(1100)}%PDF-1.4\n`),
      says: "report.pdf is not a PDF",
    },
  ];
  for (const { what, bytes, says } of cases) {
    it(`${what}: "${says}"`, () => {
      assert.equal(openFailureMessage("report.pdf", bytes), says);
    });
  }

  it("reads the signature from an ArrayBuffer and from a view into a larger buffer", () => {
    const buffer = text("junk%PDF-1.7\n").buffer;
    assert.equal(hasPdfSignature(buffer), true);
    assert.equal(hasPdfSignature(new Uint8Array(buffer, 4)), true);
    assert.equal(hasPdfSignature(new Uint8Array(buffer, 6)), false, "the view starts past the signature");
    assert.equal(hasPdfSignature(null), false);
    assert.equal(hasPdfSignature("%PDF-1.7"), false, "a string is not bytes");
  });
});
