#pragma once

// Rewriting the text a show operation draws, in the operation's own font: the one way both text
// engines put new text into an existing Tj, TJ, ' or " operation.

#include <string>
#include <string_view>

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

}  // namespace corvex::engine
