import assert from "node:assert/strict";
import { describe, it } from "node:test";

import {
  DETERMINISTIC_PII_CATEGORIES,
  buildCustomPiiCategory,
  passesLuhnCheck,
} from "../../editor/text/pii_patterns.js";
import { buildPiiScanTextModel, dedupePiiResults, findPiiMatchesForCategory } from "../../editor/text/pii_scan.js";

const DEFAULT_CATEGORIES = ["email", "phone", "ssn", "ein", "creditCard", "accountNumber", "ipv4"];

/**
 * Scans one line of page text with the given categories, as the scan does (in order, duplicates
 * dropped), and returns each result as [category, sensitive text].
 */
function scanLine(text, categoryIds = DEFAULT_CATEGORIES) {
  const model = buildPiiScanTextModel([
    { pageNum: 1, spans: [{ spanId: "s0", text, textItemId: 0, edited: false }], annotationItems: [] },
  ]);
  const results = categoryIds.flatMap((id) => findPiiMatchesForCategory(model, id, DETERMINISTIC_PII_CATEGORIES[id]));
  return dedupePiiResults(results).map((result) => [result.categoryId, result.matchedText]);
}

describe("the fixed categories find what they name, and nothing that only looks like it", () => {
  const cases = [
    { name: "a phone number after a word", text: "Call 555-123-4567", expected: [["phone", "555-123-4567"]] },
    {
      name: "a phone number after an account label is a phone number, not an account number",
      text: "Account #: 555-123-4567",
      expected: [["phone", "555-123-4567"]],
    },
    {
      name: "a phone number in brackets with a country code",
      text: "Tel +1 (212) 555-0199",
      expected: [["phone", "+1 (212) 555-0199"]],
    },
    {
      name: "a labelled social security number without dashes",
      text: "SSN: 123456789",
      expected: [["ssn", "123456789"]],
    },
    { name: "a masked social security number", text: "ID XXX-XX-1234 on file", expected: [["ssn", "XXX-XX-1234"]] },
    { name: "a starred social security number", text: "SSN ***-**-6789", expected: [["ssn", "***-**-6789"]] },
    { name: "an employer identification number", text: "EIN 12-3456789", expected: [["ein", "12-3456789"]] },
    {
      name: "a card number that passes the Luhn check",
      text: "Card 4111 1111 1111 1111 exp",
      expected: [["creditCard", "4111 1111 1111 1111"]],
    },
    { name: "sixteen digits failing the Luhn check are no card", text: "Ref 4111111111111112", expected: [] },
    {
      name: "a phone-shaped number after an account label is refused by the account category itself",
      text: "Account #: 555-123-4567",
      categories: ["accountNumber"],
      expected: [],
    },
    { name: "a bare year after an account label is no account number", text: "Account ending in 2020", expected: [] },
    { name: "a policy number after its label", text: "Policy No. AB12345", expected: [["accountNumber", "AB12345"]] },
    {
      name: "an account number ending in digits",
      text: "Acct # 0091-7734",
      expected: [["accountNumber", "0091-7734"]],
    },
    {
      name: "a brokerage-style account number",
      text: "Brokerage A12-345678-9",
      expected: [["accountNumber", "A12-345678-9"]],
    },
    {
      name: "an e-mail address in any case",
      text: "Mail Jane.Doe@Example.ORG now",
      expected: [["email", "Jane.Doe@Example.ORG"]],
    },
    { name: "an IPv4 address", text: "Server 192.168.1.20 up", expected: [["ipv4", "192.168.1.20"]] },
    { name: "numbers above 255 are no IPv4 address", text: "Version 999.1.1.1", expected: [] },
    { name: "dates are not scanned unless chosen", text: "Signed March 3, 2024", expected: [] },
    {
      name: "dates in three forms when chosen",
      text: "Signed March 3, 2024; due 04/15/2025; filed 2024-12-31",
      categories: ["date"],
      expected: [
        ["date", "March 3, 2024"],
        ["date", "04/15/2025"],
        ["date", "2024-12-31"],
      ],
    },
  ];
  for (const { name, text, categories, expected } of cases) {
    it(name, () => {
      assert.deepEqual(scanLine(text, categories), expected);
    });
  }
});

describe("the Luhn check", () => {
  const cases = [
    { digits: "79927398713", passes: true },
    { digits: "79927398710", passes: false },
    { digits: "4539578763621486", passes: true },
    { digits: "4539578763621487", passes: false },
    { digits: "378282246310005", passes: true },
    { digits: "0000000000000", passes: true },
  ];
  for (const { digits, passes } of cases) {
    it(`${digits} ${passes ? "passes" : "fails"}`, () => {
      assert.equal(passesLuhnCheck(digits), passes);
    });
  }
});

describe("the category of the user's own terms", () => {
  const customMatches = (terms, text, label) => {
    const category = buildCustomPiiCategory(terms, label);
    const model = buildPiiScanTextModel([
      { pageNum: 1, spans: [{ spanId: "s", text, textItemId: 0, edited: false }], annotationItems: [] },
    ]);
    return findPiiMatchesForCategory(model, "custom", category).map((result) => [
      result.categoryLabel,
      result.matchedText,
    ]);
  };

  it("finds the longest term first, ignoring case", () => {
    assert.deepEqual(customMatches(["john", " John W. Doe "], "Signed by JOHN W. DOE and john"), [
      ["Custom", "JOHN W. DOE"],
      ["Custom", "john"],
    ]);
  });

  it("takes pattern characters in a term literally", () => {
    assert.deepEqual(customMatches(["a+b (x)", "1.5"], "sum a+b (x) is 1.5, not 105"), [
      ["Custom", "a+b (x)"],
      ["Custom", "1.5"],
    ]);
  });

  it("carries the caller's label", () => {
    assert.deepEqual(customMatches(["total"], "Total", "Find"), [["Find", "Total"]]);
  });

  it("is no category when every term is blank", () => {
    assert.equal(buildCustomPiiCategory(["  ", "", "\n"]), null);
  });
});
