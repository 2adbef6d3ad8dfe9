#pragma once

// Per-font codecs between the bytes of string operands and Unicode text (UTF-8), built from a
// font's ToUnicode map or a simple font's encoding. Two implementations share this interface.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/content_stream/content_stream.h"

namespace corvex::engine {

struct CodeSegment {
  std::string text;
  std::vector<uint8_t> bytes;
  std::optional<double> advanceWidth;  // thousandths of an em, when known
};

class FontCodec {
 public:
  virtual ~FontCodec() = default;
  virtual std::string decodeBytes(std::span<const uint8_t> bytes) const = 0;
  virtual std::vector<CodeSegment> segmentBytes(std::span<const uint8_t> bytes) const = 0;
  // Nothing when some character cannot be encoded. May extend the font (ToUnicode, W, CIDSet)
  // when it is an Identity-H font with an embedded TrueType program.
  virtual std::optional<std::vector<uint8_t>> encodeText(std::string_view text) = 0;
  // Why the first unencodable character fails, or nothing; changes nothing.
  virtual std::optional<std::string> explainEncodingFailure(std::string_view text) const = 0;
  // True for Identity-H composite fonts, whose strings hold right-to-left text in visual order.
  virtual bool rtlLogicalOrder() const = 0;
};

// A codec for a font with a ToUnicode stream that parses, or nullptr.
std::unique_ptr<FontCodec> buildToUnicodeFontCodec(QPDF& qpdf, QPDFObjectHandle font);
// A codec for a Type1, MMType1 or TrueType font with a known encoding, or nullptr.
std::unique_ptr<FontCodec> buildSimpleFontEncodingCodec(QPDFObjectHandle font);

// Codecs of one page walk, by resource dictionary and font name (fonts without one included).
struct FontCodecCache {
  struct Entry {
    QPDFObjectHandle resources;
    std::string name;
    std::unique_ptr<FontCodec> codec;
  };
  std::vector<Entry> entries;
};

// The codec of font `name` ("F1" or "/F1") in the resources' Font dictionary, or nullptr.
FontCodec* resolveFontTextCodec(QPDF& qpdf, QPDFObjectHandle resources, std::string_view name, FontCodecCache& cache);

// The first name operand of a Tf operation, without its slash.
std::optional<std::string> getFontResourceNameFromTf(const ContentStreamOperation& operation);

// Like extractTextShownByOperation, with string bytes decoded by the codec; the text is UTF-8
// (without a codec each byte becomes U+00NN).
std::optional<std::string> extractTextShownByOperationWithFontCodec(const ContentStreamOperation& operation, const FontCodec* codec);

}  // namespace corvex::engine
