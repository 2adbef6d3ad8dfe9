#include "core/engine/font_codecs/show_text_rewrite.h"

#include <cstdio>
#include <vector>

#include "core/engine/font_codecs/pdf_string_syntax.h"
#include "core/engine/font_codecs/unicode_text.h"
#include "core/util/error.h"

namespace corvex::engine {
namespace {

bool isString(const Token& token) { return token.kind == TokenKind::LiteralString || token.kind == TokenKind::HexString; }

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
  for (char32_t c : decodeUtf8(utf8Text)) {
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
  if (operatorWord == "TJ") {
    for (const Token& token : operation.operands)
      if (isString(token)) return encodeTokenBytes(bytes, token) + " Tj";
  }
  const Token& stringToken = operation.operands.back();
  std::string replaced(source.substr(operation.start, stringToken.start - operation.start));
  replaced += encodeTokenBytes(bytes, stringToken);
  replaced += source.substr(stringToken.end(), operation.end - stringToken.end());
  return replaced;
}

}  // namespace corvex::engine
