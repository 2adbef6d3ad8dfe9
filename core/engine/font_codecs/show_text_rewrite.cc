/*
 * Replaces the text a show operation draws, either the whole text or chosen code-point ranges of
 * it. encodeForShow turns UTF-8 into font bytes, through the codec or as Latin-1. shownCodes
 * splits the operation's strings into codes lined up with its decoded shown text.
 * rewriteShowOperationRanges widens the edits to whole codes and sums the TJ kerning inside each
 * edit. It then rebuilds a list of ArrayElements and writes that list out as a Tj string or a TJ
 * array.
 */
#include "core/engine/font_codecs/show_text_rewrite.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/engine/font_codecs/pdf_string_syntax.h"
#include "core/pdf/pdf_number.h"
#include "core/util/error.h"
#include "core/util/utf8.h"

namespace corvex::engine {
namespace {

bool isString(const Token& token) { return token.kind == TokenKind::LiteralString || token.kind == TokenKind::HexString; }

// A codec failure reports the codec's own explanation when it has one, and otherwise a general
// message naming the operator. Without a codec each code point up to U+00FF becomes one byte, so
// "é" (U+00E9) gives 0xE9; anything higher throws.
std::vector<uint8_t> encodeForShow(const std::string& operatorWord, FontCodec* codec, std::string_view utf8Text) {
  if (codec) {
    auto encoded = codec->encodeText(utf8Text);
    if (encoded) return std::move(*encoded);
    if (auto detail = codec->explainEncodingFailure(utf8Text))
      throw Error("zid-oroz text rewrite could not encode replacement text for " + operatorWord + ": " + *detail + ".");
    throw Error(operatorWord == "TJ"
                    ? "zid-oroz text rewrite could not encode replacement text for the active TJ font map."
                    : "zid-oroz text rewrite could not encode replacement text for " + operatorWord + " using the active font map.");
  }
  std::vector<uint8_t> bytes;
  for (char32_t c : util::decodeUtf8(utf8Text)) {
    if (c > 0xFF) {
      char code[16];
      std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(c));
      throw Error(std::string("zid-oroz text rewrite can only encode Latin-1 stream replacements right now; encountered U+") + code + ".");
    }
    bytes.push_back(static_cast<uint8_t>(c));
  }
  return bytes;
}

}  // namespace

// For TJ every operand must be an array bracket, a string or a number, and both brackets and at
// least one string must appear. So [(A) -120 (B)] qualifies and [(A) /N] does not. For Tj, ' and "
// only the last operand is checked.
bool isRewriteableShow(const ContentStreamOperation& operation) {
  if (operation.operatorWord == "TJ") {
    bool open = false, close = false, string = false;
    for (const Token& token : operation.operands) {
      if (token.kind == TokenKind::ArrayStart)
        open = true;
      else if (token.kind == TokenKind::ArrayEnd)
        close = true;
      else if (isString(token))
        string = true;
      else if (token.kind != TokenKind::Number)
        return false;
    }
    return open && close && string;
  }
  return !operation.operands.empty() && isString(operation.operands.back());
}

std::string rewriteShowOperationText(std::string_view source, const ContentStreamOperation& operation, FontCodec* codec,
                                     std::string_view utf8Text) {
  const std::string operatorWord(operation.operatorWord);
  const std::vector<uint8_t> bytes = encodeForShow(operatorWord, codec, utf8Text);
  // A TJ collapses to a single Tj in the syntax of its first string, and none of its numbers are
  // carried over.
  if (operatorWord == "TJ") {
    for (const Token& token : operation.operands)
      if (isString(token)) return encodeTokenBytes(bytes, token) + " Tj";
  }
  const Token& stringToken = operation.operands.back();
  // The text before the string and after it up to the operation's end is copied verbatim, so the
  // number operands of ' and " and the operator keep their spelling.
  std::string replaced(source.substr(operation.start, stringToken.start - operation.start));
  replaced += encodeTokenBytes(bytes, stringToken);
  replaced += source.substr(stringToken.end(), operation.end - stringToken.end());
  return replaced;
}

std::optional<std::vector<ShownCode>> shownCodes(const ContentStreamOperation& operation, const FontCodec* codec,
                                                 std::u32string_view shownText) {
  const bool array = operation.operatorWord == "TJ";
  std::vector<ShownCode> codes;
  size_t position = 0;
  for (size_t t = 0; t < operation.operands.size(); ++t) {
    const Token& token = operation.operands[t];
    // For TJ every string in the array counts. Otherwise only the final operand counts, which is
    // the string that ' and " show after their numbers.
    if (!isString(token) || (!array && t + 1 != operation.operands.size())) continue;
    auto bytes = decodePdfContentStringTokenBytes(token);
    if (!bytes) return std::nullopt;
    std::vector<CodeSegment> segments;
    if (codec) {
      segments = codec->segmentBytes(*bytes);
    } else {
      for (uint8_t byte : *bytes)
        segments.push_back({.text = util::encodeUtf8({static_cast<char32_t>(byte)}), .bytes = {byte}, .advanceWidth = std::nullopt});
    }
    for (CodeSegment& segment : segments) {
      const std::vector<char32_t> points = util::decodeUtf8(segment.text);
      // Each code's decoded text must equal the next code points of shownText, or the bytes did
      // not produce that text and nothing is returned. For example, codes "A" and "B" against "AB"
      // get the ranges [0,1) and [1,2).
      if (position + points.size() > shownText.size() || !std::equal(points.begin(), points.end(), shownText.begin() + position))
        return std::nullopt;
      codes.push_back({.operand = t, .first = position, .last = position + points.size(), .segment = std::move(segment)});
      position += points.size();
    }
  }
  // Shown text left over after the last code also means a mismatch.
  if (position != shownText.size()) return std::nullopt;
  return codes;
}

namespace {

// A TJ element being rebuilt: a string (bytes in the syntax of `token`) or a number.
struct ArrayElement {
  const Token* token = nullptr;  // a string's syntax; nullptr for a number
  std::vector<uint8_t> bytes{};
  std::string number{};
};

}  // namespace

std::optional<std::string> rewriteShowOperationRanges(std::string_view source, const ContentStreamOperation& operation, FontCodec* codec,
                                                      std::u32string_view shownText, std::vector<ShowTextEdit> edits) {
  auto codes = shownCodes(operation, codec, shownText);
  // Without codes, for instance from only empty strings, no edit can be placed.
  if (!codes || codes->empty()) return std::nullopt;
  const std::string operatorWord(operation.operatorWord);
  // Edits grow to whole codes.
  std::sort(edits.begin(), edits.end(), [](const ShowTextEdit& a, const ShowTextEdit& b) { return a.start < b.start; });
  std::vector<ShowTextEdit> grown;
  for (ShowTextEdit& edit : edits) {
    // One empty, reversed or out-of-range edit rejects the whole rewrite.
    if (edit.start >= edit.end || edit.end > shownText.size()) return std::nullopt;
    size_t start = edit.start, end = edit.end;
    for (const ShownCode& code : *codes) {
      // An edit boundary is widened only when it falls strictly inside a code; a boundary on a
      // code edge stays put. Example: one code covers [2,4) as "fi" and the edit is [3,5). The
      // start grows to 2, and `before` puts the "f" in front of the replacement so it is still
      // drawn.
      if (code.first < edit.start && edit.start < code.last) start = code.first;
      if (code.first < edit.end && edit.end < code.last) end = code.last;
    }
    std::vector<char32_t> before(shownText.begin() + start, shownText.begin() + edit.start);
    std::vector<char32_t> after(shownText.begin() + edit.end, shownText.begin() + end);
    std::string replacement = util::encodeUtf8(before) + edit.utf8Replacement + util::encodeUtf8(after);
    // Two edits in one code of several characters: the caller rewrites the whole operation.
    if (!grown.empty() && start < grown.back().end) return std::nullopt;
    grown.push_back({start, end, std::move(replacement)});
  }
  // For a real code range, the edit must contain it. For an empty range, which is a TJ number's
  // position, the position must lie strictly inside the edit. So with edit [1,3) a number at
  // position 1 or 3 is kept and one at position 2 is dropped.
  auto editAt = [&](size_t first, size_t last) -> const ShowTextEdit* {
    for (const ShowTextEdit& edit : grown)
      if (edit.start <= first && last <= edit.end && !(first == last && (first == edit.start || first == edit.end))) return &edit;
    return nullptr;
  };

  // The TJ numbers inside each edit: the kerning its replacement is set without.
  std::vector<double> dropped(grown.size(), 0);
  // Each number is placed at the first code of the first string operand at or after it, or at the
  // end of the text when no string follows. `next` skips the codes of earlier operands.
  for (size_t t = 0, next = 0; t < operation.operands.size(); ++t) {
    while (next < codes->size() && (*codes)[next].operand < t) ++next;
    if (operation.operands[t].kind != TokenKind::Number || operatorWord != "TJ") continue;
    const size_t position = next < codes->size() ? (*codes)[next].first : shownText.size();
    if (const ShowTextEdit* edit = editAt(position, position))
      dropped[static_cast<size_t>(edit - grown.data())] += operation.operands[t].number();
  }

  std::vector<ArrayElement> elements;
  const ShowTextEdit* open = nullptr;  // the edit whose replacement was written last
  double pending = 0;                  // the part of its dropped kerning still to follow it
  // Closing an edit whose kerning was not spread writes that kerning as a number just after the
  // replacement, so the glyphs that follow keep their place.
  auto keep = [&] {                    // something outside every edit follows
    if (open && pending != 0) elements.push_back({.number = pdf::formatPdfNumber(pending)});
    open = nullptr;
    pending = 0;
  };
  auto appendBytes = [&](const Token& token, std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    // Bytes join the previous element only when it is a string of the same syntax (literal or
    // hex). A number or a change of syntax starts a new element, so neighbouring kept strings of
    // one kind merge.
    if (elements.empty() || elements.back().token == nullptr || elements.back().token->kind != token.kind)
      elements.push_back({.token = &token});
    elements.back().bytes.insert(elements.back().bytes.end(), bytes.begin(), bytes.end());
  };
  // A replacement of several codes has the dropped kerning spread evenly between its codes, so
  // the word keeps the width it was drawn with (producers that fit a font to other metrics write
  // their widths as TJ numbers); a shorter one is followed by it.
  auto appendReplacement = [&](const Token& token, const ShowTextEdit& edit, double kerning) {
    const std::vector<uint8_t> bytes = encodeForShow(operatorWord, codec, edit.utf8Replacement);
    std::vector<std::vector<uint8_t>> pieces;
    if (codec) {
      for (CodeSegment& segment : codec->segmentBytes(bytes)) pieces.push_back(std::move(segment.bytes));
    } else {
      for (uint8_t byte : bytes) pieces.push_back({byte});
    }
    // Spreading needs a TJ, at least two codes and nonzero kerning. Otherwise the bytes go as one
    // run and the kerning waits for keep() to write it after them. Example: -60 dropped over four
    // codes puts -20 between each pair.
    if (operatorWord != "TJ" || pieces.size() < 2 || kerning == 0) {
      appendBytes(token, bytes);
      pending = kerning;
      return;
    }
    const std::string between = pdf::formatPdfNumber(kerning / static_cast<double>(pieces.size() - 1));
    for (size_t k = 0; k < pieces.size(); ++k) {
      if (k > 0) elements.push_back({.number = between});
      elements.push_back({.token = &token, .bytes = std::move(pieces[k])});
    }
    pending = 0;
  };
  size_t next = 0;  // the next code
  for (size_t t = 0; t < operation.operands.size(); ++t) {
    const Token& token = operation.operands[t];
    if (token.kind == TokenKind::Number && operatorWord == "TJ") {
      const size_t position = next < codes->size() ? (*codes)[next].first : shownText.size();
      // A number inside an edit is left out here, because its value is already counted in
      // `dropped`.
      if (editAt(position, position)) continue;
      keep();
      elements.push_back({.number = std::string(token.raw)});
      continue;
    }
    for (; next < codes->size() && (*codes)[next].operand == t; ++next) {
      const ShownCode& code = (*codes)[next];
      if (const ShowTextEdit* edit = editAt(code.first, code.last)) {
        // The replacement is written once, at the edit's first code. The edit's later codes, even
        // in later strings, are skipped while `open` still points at it.
        if (edit != open) {
          keep();
          // With no glyph after it in the operation, the kerning has nothing to keep in place.
          appendReplacement(token, *edit, edit->end < shownText.size() ? dropped[static_cast<size_t>(edit - grown.data())] : 0);
          open = edit;
        }
        continue;
      }
      keep();
      appendBytes(token, code.segment.bytes);
    }
  }

  // For Tj, ' and " every element comes from the single string operand. The elements are joined
  // and spliced in place of that string, as rewriteShowOperationText does.
  if (operatorWord != "TJ") {
    const Token& stringToken = operation.operands.back();
    std::vector<uint8_t> bytes;
    for (const ArrayElement& element : elements) bytes.insert(bytes.end(), element.bytes.begin(), element.bytes.end());
    std::string replaced(source.substr(operation.start, stringToken.start - operation.start));
    replaced += encodeTokenBytes(bytes, stringToken);
    replaced += source.substr(stringToken.end(), operation.end - stringToken.end());
    return replaced;
  }
  // When the edits deleted every glyph and no number is left, the result is an empty string in the
  // syntax of the first shown operand.
  if (elements.empty()) return encodeTokenBytes({}, operation.operands[(*codes)[0].operand]) + " Tj";
  if (elements.size() == 1 && elements.front().token) return encodeTokenBytes(elements.front().bytes, *elements.front().token) + " Tj";
  std::string array = "[";
  for (const ArrayElement& element : elements) {
    // Elements are separated by single spaces. Strings use their own syntax; numbers are the
    // original token text or the formatted kerning.
    if (array.size() > 1) array += " ";
    array += element.token ? encodeTokenBytes(element.bytes, *element.token) : element.number;
  }
  return array + "] TJ";
}

}  // namespace corvex::engine
