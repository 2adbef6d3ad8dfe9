#pragma once

// Rewriting the text a show operation draws, in the operation's own font: the one way both text
// engines put new text into an existing Tj, TJ, ' or " operation.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/content_stream/content_stream.h"
#include "core/engine/font_codecs/font_codec.h"

namespace corvex::engine {

// A TJ whose array holds only strings and numbers (at least one string), or another show operation
// whose last operand is a string.
bool isRewriteableShow(const ContentStreamOperation& operation);

// The operation showing `utf8Text` instead, encoded with `codec` (or as Latin-1 without one). Tj, '
// and " keep every byte of `source` but their string, respelled in its own syntax; a TJ becomes a
// Tj of one string in the syntax of its first (its kerning numbers go). The operation must be
// rewriteable. Throws corvex::Error "zid-oroz text rewrite could not encode replacement text for
// …" when the codec cannot encode the text, or the Latin-1 sentence for a character above U+00FF.
std::string rewriteShowOperationText(std::string_view source, const ContentStreamOperation& operation, FontCodec* codec,
                                     std::string_view utf8Text);

// One code a show operation draws: the operand it sits in, its bytes and width, and the code points
// [first, last) of the operation's shown text it decodes to.
struct ShownCode {
  size_t operand = 0;  // index into the operation's operands
  size_t first = 0, last = 0;
  CodeSegment segment;
};

// The codes of the operation's strings in order (without a codec each byte is one code of one
// Latin-1 character); nothing when they do not decode, code by code, to `shownText`.
std::optional<std::vector<ShownCode>> shownCodes(const ContentStreamOperation& operation, const FontCodec* codec,
                                                 std::u32string_view shownText);

// Code points [start, end) of an operation's shown text drawn instead as `utf8Replacement`.
struct ShowTextEdit {
  size_t start = 0, end = 0;
  std::string utf8Replacement;
};

// The operation with only the edited ranges rewritten. The codes outside them keep their bytes
// and a TJ keeps its numbers there (word spaces and kerning), so nothing before an edit moves. The
// numbers inside an edit (the kerning of the pairs it replaces) are dropped; their sum is spread
// evenly between the replacement's codes (or follows a replacement of one code), so the glyphs
// after it in the operation move only by the change in the glyphs' own widths; an edit that runs to
// the end of the operation drops it. An edit that starts or ends inside a code of several characters grows
// to the whole code. A TJ left with one string and no number becomes a Tj. Nothing when the codes
// do not decode to `shownText`; throws as rewriteShowOperationText does.
std::optional<std::string> rewriteShowOperationRanges(std::string_view source, const ContentStreamOperation& operation, FontCodec* codec,
                                                      std::u32string_view shownText, std::vector<ShowTextEdit> edits);

}  // namespace corvex::engine
