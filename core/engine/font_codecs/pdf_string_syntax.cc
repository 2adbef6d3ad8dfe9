/*
 * Turns raw bytes back into content-stream string tokens: a parenthesized literal with backslash
 * escapes, or an upper-case hex string. encodeTokenBytes picks the form by the kind of the token
 * being replaced, so a rewritten operand keeps the spelling it had.
 */
#include "core/engine/font_codecs/pdf_string_syntax.h"

#include "core/engine/font_codecs/to_unicode_cmap.h"

namespace corvex::engine {

std::string encodeLiteralBytes(std::span<const uint8_t> bytes) {
  std::string out = "(";
  out.reserve(bytes.size() + 2);
  for (uint8_t b : bytes) {
    switch (b) {
      case '\\':
        out += "\\\\";
        break;
      case '(':
        out += "\\(";
        break;
      case ')':
        out += "\\)";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (b >= 32 && b <= 126) {
          out.push_back(static_cast<char>(b));
        } else {
          out.push_back('\\');
          // Octal digits come from bits 7-6, 5-3 and 2-0, so byte 0xE9 (233) becomes \351.
          out.push_back(static_cast<char>('0' + (b >> 6)));
          out.push_back(static_cast<char>('0' + ((b >> 3) & 7)));
          out.push_back(static_cast<char>('0' + (b & 7)));
        }
    }
  }
  out.push_back(')');
  return out;
}

std::string encodeHexBytes(std::span<const uint8_t> bytes) { return "<" + bytesToUpperHex(bytes) + ">"; }

std::string encodeTokenBytes(std::span<const uint8_t> bytes, const Token& token) {
  return token.kind == TokenKind::HexString ? encodeHexBytes(bytes) : encodeLiteralBytes(bytes);
}

}  // namespace corvex::engine
