import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { combineReplacement } from "../../editor/text/replacement_text.js";

/** A match from [divIdx, offset] to [divIdx, offset] replaced by `replacement`. */
const match = ([beginIdx, beginOffset], [endIdx, endOffset], replacement) => ({
  begin: { divIdx: beginIdx, offset: beginOffset },
  end: { divIdx: endIdx, offset: endOffset },
  replacement,
});

/**
 * Applies replacements one after the other as Replace All does, each combined with the groups the
 * earlier ones left (a replacement that makes a group takes the place of the groups it joined).
 * @returns {{texts: (string | null)[], groups: any[]}} each replacement's box text (null: refused)
 */
function replaceInTurn(spanTexts, replacements) {
  let groups = [];
  const texts = [];
  for (const replacement of replacements) {
    const combined = combineReplacement(spanTexts, groups, replacement);
    texts.push(combined ? combined.text : null);
    if (combined) groups = [...groups.filter((group) => !combined.joined.includes(group)), combined];
  }
  return { texts, groups };
}

describe("the text of a replacement box", () => {
  const cases = [
    {
      name: "a match inside one span keeps the span's text around it",
      spans: ["Total due: 10 EUR"],
      replacements: [match([0, 11], [0, 13], "12")],
      texts: ["Total due: 12 EUR"],
      ranges: [[0, 0]],
    },
    {
      name: "a match over two spans keeps the first's text before it and the last's after it",
      spans: ["Hello wo", "rld again"],
      replacements: [match([0, 6], [1, 3], "there")],
      texts: ["Hello there again"],
      ranges: [[0, 1]],
    },
    {
      name: "the spans between the first and the last are dropped with the match",
      spans: ["ab", "cd", "ef"],
      replacements: [match([0, 1], [2, 1], "-")],
      texts: ["a-f"],
      ranges: [[0, 2]],
    },
    {
      name: "an empty replacement deletes the match",
      spans: ["keep this word"],
      replacements: [match([0, 4], [0, 9], "")],
      texts: ["keep word"],
      ranges: [[0, 0]],
    },
    {
      name: "two matches in one span make one box holding both replacements",
      spans: ["one two one"],
      replacements: [match([0, 0], [0, 3], "1"), match([0, 8], [0, 11], "1")],
      texts: ["1 two one", "1 two 1"],
      ranges: [[0, 0]],
    },
    {
      name: "a later match that was found first in the text still lands in its place",
      spans: ["cat and cat"],
      replacements: [match([0, 8], [0, 11], "dog"), match([0, 0], [0, 3], "bird")],
      texts: ["cat and dog", "bird and dog"],
      ranges: [[0, 0]],
    },
    {
      name: "a match reaching into the next span joins it: the box covers both spans",
      spans: ["x one", "two one"],
      replacements: [match([1, 4], [1, 7], "1"), match([0, 2], [1, 3], "12")],
      texts: ["two 1", "x 12 1"],
      ranges: [[0, 1]],
    },
    {
      name: "matches in different spans make different boxes",
      spans: ["one", "two", "one"],
      replacements: [match([0, 0], [0, 3], "1"), match([2, 0], [2, 3], "1")],
      texts: ["1", "1"],
      ranges: [
        [0, 0],
        [2, 2],
      ],
    },
    {
      name: "an overlapping match of text already replaced replaces nothing",
      spans: ["aaa"],
      replacements: [match([0, 0], [0, 2], "X"), match([0, 1], [0, 3], "Y")],
      texts: ["Xa", null],
      ranges: [[0, 0]],
    },
  ];
  for (const { name, spans, replacements, texts, ranges } of cases) {
    it(name, () => {
      const result = replaceInTurn(spans, replacements);
      assert.deepEqual(result.texts, texts);
      assert.deepEqual(
        result.groups.map((group) => [group.first, group.last]),
        ranges,
      );
    });
  }

  it("a replacement longer than its match does not move the later matches of the same span", () => {
    const spans = ["a b a b a"];
    const replacements = [0, 4, 8].map((at) => match([0, at], [0, at + 1], "long"));
    assert.deepEqual(replaceInTurn(spans, replacements).texts, [
      "long b a b a",
      "long b long b a",
      "long b long b long",
    ]);
  });
});
