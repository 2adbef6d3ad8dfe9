/*
 * Builds codecs that turn the string bytes of a PDF font into text and back. A font with a
 * readable ToUnicode CMap gets a ToUnicodeCodec; otherwise Type1, MMType1 and TrueType fonts get a
 * SimpleFontCodec built from a named encoding plus Differences. For Identity-H Type0 fonts backed
 * by an embedded TrueType program with an identity CIDToGIDMap, the ToUnicode codec can encode
 * characters the font has never used. It does this by adding the glyph to the ToUnicode map, the W
 * widths and the CIDSet. resolveFontTextCodec caches one codec per resources dictionary and font
 * name, and the extraction helpers decode the text operands of show operations through it.
 */
#include "core/engine/font_codecs/font_codec.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "core/engine/font_codecs/simple_encodings.h"
#include "core/engine/font_codecs/to_unicode_cmap.h"
#include "core/engine/font_codecs/unicode_text.h"
#include "core/pdf/pdf_stream.h"
#include "core/pdf/stream_filters.h"

namespace corvex::engine {

namespace {

// The invalid-code-point marker is written as U+FFFD so it never produces malformed UTF-8.
std::string characterText(char32_t c) {
  std::string text;
  util::appendUtf8(text, c == util::INVALID_CODE_POINT ? 0xFFFD : c);
  return text;
}

std::optional<double> numberOf(QPDFObjectHandle value) {
  if (value.isInteger() || value.isReal()) return value.getNumericValue();
  return std::nullopt;
}

// Integral values below 1e15 are written as integers and everything else as a real with three
// decimals. Example: 500.0 becomes 500, while 499.5 stays a real.
QPDFObjectHandle numberObject(double value) {
  if (std::floor(value) == value && std::fabs(value) < 1e15) return QPDFObjectHandle::newInteger(static_cast<long long>(value));
  return QPDFObjectHandle::newReal(value, 3, true);
}

// An embedded TrueType program opened with FreeType; owns the bytes FreeType reads from.
class FontProgram {
 public:
  // The bytes are moved into the object before FreeType sees them, because FreeType reads the face
  // from that buffer for as long as the face lives. On failure the returned null destroys the
  // partially built program, and the destructor releases only what was created.
  static std::unique_ptr<FontProgram> open(std::vector<uint8_t> bytes, std::string& error) {
    auto program = std::unique_ptr<FontProgram>(new FontProgram(std::move(bytes)));
    FT_Error status = FT_Init_FreeType(&program->library_);
    if (status == 0) {
      status =
          FT_New_Memory_Face(program->library_, program->bytes_.data(), static_cast<FT_Long>(program->bytes_.size()), 0, &program->face_);
    }
    if (status != 0) {
      const char* text = FT_Error_String(status);
      // FT_Error_String can return null when FreeType lacks error strings, so the numeric code is
      // used instead.
      error = text ? text : "FreeType error " + std::to_string(status);
      return nullptr;
    }
    return program;
  }

  ~FontProgram() {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }
  FontProgram(const FontProgram&) = delete;
  FontProgram& operator=(const FontProgram&) = delete;

  // FreeType returns glyph 0 when the font has no glyph for the code point.
  uint32_t glyphFor(char32_t codePoint) const { return FT_Get_Char_Index(face_, codePoint); }

  // Advance of a glyph in thousandths of an em.
  std::optional<double> advanceWidth(uint32_t glyph) const {
    // FT_LOAD_NO_SCALE gives the advance in font units. Example: 1024 units in a 2048-unit em
    // gives 500.
    if (glyph >= static_cast<uint32_t>(face_->num_glyphs) || face_->units_per_EM == 0) return std::nullopt;
    FT_Fixed advance = 0;
    if (FT_Get_Advance(face_, glyph, FT_LOAD_NO_SCALE, &advance) != 0) return std::nullopt;
    return static_cast<double>(advance) * 1000.0 / face_->units_per_EM;
  }

 private:
  explicit FontProgram(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::vector<uint8_t> bytes_;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

// Reads both forms of the W array: "c [w1 w2 ...]" and "cfirst clast w". Example: [3 [500 600] 10
// 12 250] gives 3:500, 4:600 and 10 to 12 at 250. Parsing stops at the first malformed entry and
// keeps what was read before it. A range may span at most 0x10001 CIDs.
std::map<uint32_t, double> readCidWidths(QPDFObjectHandle w) {
  std::map<uint32_t, double> widths;
  if (!w.isArray()) return widths;
  const int count = w.getArrayNItems();
  int i = 0;
  while (i < count) {
    auto first = numberOf(w.getArrayItem(i));
    if (!first || *first < 0) break;
    QPDFObjectHandle next = i + 1 < count ? w.getArrayItem(i + 1) : QPDFObjectHandle::newNull();
    if (next.isArray()) {
      uint32_t cid = static_cast<uint32_t>(*first);
      for (QPDFObjectHandle width : next.aitems()) {
        if (auto value = numberOf(width)) widths[cid] = *value;
        // The CID advances even past a non-number item, so later widths keep their positions.
        ++cid;
      }
      i += 2;
      continue;
    }
    auto last = numberOf(next);
    auto width = i + 2 < count ? numberOf(w.getArrayItem(i + 2)) : std::nullopt;
    if (!last || !width || *last < *first || *last - *first > 0x10000) break;
    for (auto cid = static_cast<uint32_t>(*first); cid <= static_cast<uint32_t>(*last); ++cid) widths[cid] = *width;
    i += 3;
  }
  return widths;
}

// Groups consecutive CIDs. A run of more than one CID whose widths all equal the first is written
// as "first last w"; any other run is written as "first [widths]". Example: {1:500, 2:500, 3:500,
// 7:250, 8:300} gives [1 3 500 7 [250 300]].
QPDFObjectHandle writeCidWidths(const std::map<uint32_t, double>& widths) {
  QPDFObjectHandle array = QPDFObjectHandle::newArray();
  for (auto it = widths.begin(); it != widths.end();) {
    auto runEnd = std::next(it);
    bool allEqual = true;
    uint32_t last = it->first;
    while (runEnd != widths.end() && runEnd->first == last + 1) {
      allEqual = allEqual && runEnd->second == it->second;
      last = runEnd->first;
      ++runEnd;
    }
    array.appendItem(QPDFObjectHandle::newInteger(it->first));
    if (last > it->first && allEqual) {
      array.appendItem(QPDFObjectHandle::newInteger(last));
      array.appendItem(numberObject(it->second));
    } else {
      QPDFObjectHandle run = QPDFObjectHandle::newArray();
      for (auto entry = it; entry != runEnd; ++entry) run.appendItem(numberObject(entry->second));
      array.appendItem(run);
    }
    it = runEnd;
  }
  return array;
}

// Reads the code bytes big-endian. Example: {0x01, 0x2C} gives 300.
uint32_t codeNumber(std::span<const uint8_t> bytes) {
  uint32_t value = 0;
  for (uint8_t b : bytes) value = (value << 8) | b;
  return value;
}

QPDFObjectHandle resolvedEncoding(QPDFObjectHandle font) { return font.getKey("/Encoding"); }

class ToUnicodeCodec final : public FontCodec {
 public:
  ToUnicodeCodec(QPDF& qpdf, QPDFObjectHandle font, ParsedToUnicodeMap map) : qpdf_(qpdf), font_(font), map_(std::move(map)) {
    // Only an Identity-H Type0 font encodes glyph-order text, which also sets rtlLogicalOrder.
    identityH_ = font.getKey("/Subtype").isNameAndEquals("/Type0") && resolvedEncoding(font).isNameAndEquals("/Identity-H");
    QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
    if (descendants.isArray() && descendants.getArrayNItems() > 0) descendant_ = descendants.getArrayItem(0);
    if (!descendant_.isDictionary()) return;
    widths_ = readCidWidths(descendant_.getKey("/W"));
    descriptor_ = descendant_.getKey("/FontDescriptor");
    // Only a TrueType program (FontFile2) is opened. Decode and FreeType errors are kept as
    // programError_ so that encoding failures can name them.
    QPDFObjectHandle program = descriptor_.isDictionary() ? descriptor_.getKey("/FontFile2") : QPDFObjectHandle::newNull();
    if (!program.isStream()) return;
    std::string error;
    try {
      program_ = FontProgram::open(pdf::decodePdfStreamBytes(program), error);
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (!program_) programError_ = error;
    // Dynamic extension needs the CIDToGIDMap to be /Identity, because planCharacter uses the
    // glyph index itself as the CID and code.
    dynamic_ = identityH_ && program_ && descendant_.getKey("/CIDToGIDMap").isNameAndEquals("/Identity");
  }

  std::string decodeBytes(std::span<const uint8_t> bytes) const override { return decodeWithToUnicodeMap(map_, bytes); }

  // At each position the code lengths are tried in the map's recorded order, and the first length
  // whose code appears in charMap wins. Unmapped bytes become one-byte segments whose text is the
  // byte as a code point. The width looks up the code read as a big-endian CID.
  std::vector<CodeSegment> segmentBytes(std::span<const uint8_t> bytes) const override {
    std::vector<CodeSegment> segments;
    size_t pos = 0;
    while (pos < bytes.size()) {
      CodeSegment segment;
      size_t length = 1;
      for (size_t candidate : map_.codeByteLengths) {
        if (pos + candidate > bytes.size()) continue;
        auto found = map_.charMap.find(bytesToUpperHex(bytes.subspan(pos, candidate)));
        if (found == map_.charMap.end()) continue;
        segment.text = found->second;
        length = candidate;
        break;
      }
      if (segment.text.empty()) util::appendUtf8(segment.text, bytes[pos]);
      auto code = bytes.subspan(pos, length);
      segment.bytes.assign(code.begin(), code.end());
      segment.advanceWidth = widthOf(codeNumber(code));
      segments.push_back(std::move(segment));
      pos += length;
    }
    return segments;
  }

  // Characters are planned in display order. A character that needs a new glyph updates the font
  // immediately, before the next character is planned.
  std::optional<std::vector<uint8_t>> encodeText(std::string_view text) override {
    std::vector<char32_t> characters = orderedCharacters(text);
    std::vector<uint8_t> bytes;
    for (char32_t c : characters) {
      std::string failure;
      auto planned = planCharacter(c, failure);
      if (!planned) return std::nullopt;
      if (planned->isNew) addGlyph(planned->code, characterText(c), planned->glyph, planned->bytes.size());
      bytes.insert(bytes.end(), planned->bytes.begin(), planned->bytes.end());
    }
    return bytes;
  }

  // Runs the same planning as encodeText without changing anything, and reports the first
  // character that fails.
  std::optional<std::string> explainEncodingFailure(std::string_view text) const override {
    for (char32_t c : orderedCharacters(text)) {
      std::string failure;
      if (!planCharacter(c, failure)) return failure;
    }
    return std::nullopt;
  }

  bool rtlLogicalOrder() const override { return identityH_; }

 private:
  std::vector<char32_t> orderedCharacters(std::string_view text) const {
    std::vector<char32_t> characters = util::decodeUtf8(text);
    // Predominantly right-to-left text is reversed for Identity-H fonts before being mapped to
    // codes.
    if (identityH_ && isPredominantlyRtlText(text)) std::reverse(characters.begin(), characters.end());
    return characters;
  }

  // An explicit W entry wins; otherwise the program's advance is used, with the CID taken as the
  // glyph index.
  std::optional<double> widthOf(uint32_t cid) const {
    if (auto found = widths_.find(cid); found != widths_.end()) return found->second;
    if (program_) return program_->advanceWidth(cid);
    return std::nullopt;
  }

  struct PlannedCode {
    std::vector<uint8_t> bytes;
    std::string code;  // upper-case hex of bytes
    uint32_t glyph = 0;
    bool isNew = false;  // the font must be extended with this glyph
  };

  // How one character is encoded, or the reason it cannot be; changes nothing.
  std::optional<PlannedCode> planCharacter(char32_t c, std::string& failure) const {
    const std::string character = characterText(c);
    if (c != util::INVALID_CODE_POINT) {
      if (auto found = map_.reverseMap.find(character); found != map_.reverseMap.end()) {
        return PlannedCode{.bytes = found->second, .code = {}, .glyph = 0, .isNew = false};
      }
    }
    if (!dynamic_) {
      failure = programError_ ? "the embedded font program could not be inspected (" + *programError_ + ")"
                              : "character \"" + character + "\" is not present in the current font map";
      return std::nullopt;
    }
    if (c == util::INVALID_CODE_POINT) {
      failure = "the replacement text contains an invalid code point";
      return std::nullopt;
    }
    const uint32_t glyph = program_->glyphFor(c);
    if (glyph == 0) {
      failure = "glyph for \"" + character + "\" is not present in the embedded font program";
      return std::nullopt;
    }
    if (glyph > 0xFFFF) {
      failure = "glyph for \"" + character + "\" uses CID " + std::to_string(glyph) + ", which exceeds the supported 16-bit range";
      return std::nullopt;
    }
    // The code is at least 2 bytes long, or the first recorded code length if that is longer. The
    // glyph is written big-endian into the low bytes. Example: glyph 0x01A3 with length 2 gives
    // {0x01, 0xA3}, code "01A3".
    const size_t length = std::max<size_t>(2, map_.codeByteLengths.empty() ? 0 : map_.codeByteLengths.front());
    std::vector<uint8_t> bytes(length, 0);
    for (size_t i = 0; i < length; ++i) bytes[length - 1 - i] = static_cast<uint8_t>(i < 4 ? (glyph >> (8 * i)) & 0xFF : 0);
    const std::string code = bytesToUpperHex(bytes);
    if (auto existing = map_.charMap.find(code); existing != map_.charMap.end() && existing->second != character) {
      failure = "CID " + std::to_string(glyph) + " is already mapped to \"" + existing->second + "\" in the current ToUnicode map";
      return std::nullopt;
    }
    return PlannedCode{.bytes = bytes, .code = code, .glyph = glyph, .isNew = true};
  }

  // Only reached for planned codes marked new, which requires dynamic_, so program_ is set. The
  // whole ToUnicode CMap is rewritten as a new Flate stream that replaces the font's /ToUnicode
  // entry.
  void addGlyph(const std::string& code, const std::string& character, uint32_t glyph, size_t length) {
    map_.addMapping(code, character);
    map_.recordCodeLength(length);
    std::string cmap = writeToUnicodeCMap(map_);
    std::vector<uint8_t> encoded = pdf::deflateBytes(asBytes(cmap));
    QPDFObjectHandle toUnicode = qpdf_.newStream(std::string(encoded.begin(), encoded.end()));
    toUnicode.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
    font_.replaceKey("/ToUnicode", toUnicode);
    if (!widths_.contains(glyph)) {
      if (auto advance = program_->advanceWidth(glyph)) {
        // The width is rounded to whole thousandths before the entire W array is rewritten.
        widths_[glyph] = std::round(*advance);
        descendant_.replaceKey("/W", writeCidWidths(widths_));
      }
    }
    QPDFObjectHandle cidSet = descriptor_.getKey("/CIDSet");
    if (cidSet.isStream()) setCidSetBit(cidSet, glyph);
  }

  // CIDSet bits run from the most significant bit first. Example: CID 10 sets byte 1 with mask
  // 0x20. The array grows with zero bytes when it is too short, and the stream is rewritten as
  // Flate with no DecodeParms.
  static void setCidSetBit(QPDFObjectHandle cidSet, uint32_t cid) {
    std::vector<uint8_t> bits;
    try {
      bits = pdf::decodePdfStreamBytes(cidSet);
    } catch (const std::exception&) {
      bits.clear();  // a damaged CIDSet is rebuilt from this bit on
    }
    if (bits.size() < cid / 8 + 1) bits.resize(cid / 8 + 1, 0);
    bits[cid / 8] |= static_cast<uint8_t>(0x80 >> (cid % 8));
    std::vector<uint8_t> encoded = pdf::deflateBytes(bits);
    cidSet.replaceStreamData(std::string(encoded.begin(), encoded.end()), QPDFObjectHandle::newName("/FlateDecode"),
                             QPDFObjectHandle::newNull());
  }

  QPDF& qpdf_;
  QPDFObjectHandle font_;
  QPDFObjectHandle descendant_;
  QPDFObjectHandle descriptor_;
  ParsedToUnicodeMap map_;
  std::map<uint32_t, double> widths_;
  std::unique_ptr<FontProgram> program_;
  std::optional<std::string> programError_;
  bool identityH_ = false;
  bool dynamic_ = false;
};

class SimpleFontCodec final : public FontCodec {
 public:
  // Starts from copies of the base encoding tables, then overlays Differences and reads the
  // widths.
  SimpleFontCodec(std::string encodingName, const SimpleEncodingTables& tables, QPDFObjectHandle font, QPDFObjectHandle differences)
      : encodingName_(std::move(encodingName)), decode_(tables.decode), reverse_(tables.reverse) {
    applyDifferences(differences);
    readWidths(font);
  }

  std::string decodeBytes(std::span<const uint8_t> bytes) const override {
    std::string text;
    for (uint8_t b : bytes) util::appendUtf8(text, decode_[b]);
    return text;
  }

  std::vector<CodeSegment> segmentBytes(std::span<const uint8_t> bytes) const override {
    std::vector<CodeSegment> segments;
    segments.reserve(bytes.size());
    for (uint8_t b : bytes) {
      // The width comes from Widths, or else from MissingWidth; it stays empty when neither gives
      // a value.
      CodeSegment segment{.text = characterText(decode_[b]), .bytes = {b}, .advanceWidth = std::nullopt};
      if (auto found = widths_.find(b); found != widths_.end()) {
        segment.advanceWidth = found->second;
      } else {
        segment.advanceWidth = missingWidth_;
      }
      segments.push_back(std::move(segment));
    }
    return segments;
  }

  // Any character with no code in the encoding makes the whole text unencodable.
  std::optional<std::vector<uint8_t>> encodeText(std::string_view text) override {
    std::vector<uint8_t> bytes;
    for (char32_t c : util::decodeUtf8(text)) {
      auto found = reverse_.find(c);
      if (c == util::INVALID_CODE_POINT || found == reverse_.end()) return std::nullopt;
      bytes.push_back(found->second);
    }
    return bytes;
  }

  std::optional<std::string> explainEncodingFailure(std::string_view text) const override {
    for (char32_t c : util::decodeUtf8(text)) {
      if (c == util::INVALID_CODE_POINT || !reverse_.contains(c)) {
        return "character \"" + characterText(c) + "\" is not present in the active " + encodingName_ + " font encoding";
      }
    }
    return std::nullopt;
  }

  bool rtlLogicalOrder() const override { return false; }

 private:
  // An integer sets the next code, and each following name assigns that code and then moves to the
  // next one. Example: [32 /a /b] maps 32 to a and 33 to b. Names before any integer are ignored.
  // Unknown glyph names and codes outside 0 to 255 still advance the code. emplace leaves an
  // existing reverse entry in place, so a character the base encoding already has keeps its base
  // code.
  void applyDifferences(QPDFObjectHandle differences) {
    if (!differences.isArray()) return;
    std::optional<long long> code;
    for (QPDFObjectHandle item : differences.aitems()) {
      if (item.isInteger()) {
        code = item.getIntValue();
      } else if (item.isName() && code) {
        auto character = glyphNameToUnicode(item.getName().substr(1));
        if (character && *code >= 0 && *code <= 255) {
          decode_[static_cast<size_t>(*code)] = *character;
          reverse_.emplace(*character, static_cast<uint8_t>(*code));
        }
        ++*code;
      }
    }
  }

  void readWidths(QPDFObjectHandle font) {
    QPDFObjectHandle widths = font.getKey("/Widths");
    // Widths[i] belongs to code FirstChar + i, and FirstChar defaults to 0 when it is missing or
    // not an integer.
    const long long firstChar = font.getKey("/FirstChar").isInteger() ? font.getKey("/FirstChar").getIntValue() : 0;
    if (widths.isArray()) {
      for (int i = 0; i < widths.getArrayNItems(); ++i) {
        long long code = firstChar + i;
        auto width = numberOf(widths.getArrayItem(i));
        if (width && code >= 0 && code <= 255) widths_[static_cast<uint8_t>(code)] = *width;
      }
    }
    QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
    if (descriptor.isDictionary()) missingWidth_ = numberOf(descriptor.getKey("/MissingWidth"));
  }

  std::string encodingName_;
  std::array<char32_t, 256> decode_;
  std::unordered_map<char32_t, uint8_t> reverse_;
  std::unordered_map<uint8_t, double> widths_;
  std::optional<double> missingWidth_;
};

// Text is empty when the token yields no string bytes. Without a codec, the bytes are read as
// Latin-1.
std::string decodeOperandText(const Token& operand, const FontCodec* codec) {
  auto bytes = decodePdfContentStringTokenBytes(operand);
  if (!bytes) return {};
  if (codec) return codec->decodeBytes(*bytes);
  return util::latin1ToUtf8(asDecodedSource(*bytes));
}

}  // namespace

// Returns null when the font has no ToUnicode stream, when decoding it throws, or when the CMap
// does not parse.
std::unique_ptr<FontCodec> buildToUnicodeFontCodec(QPDF& qpdf, QPDFObjectHandle font) {
  QPDFObjectHandle toUnicode = font.getKey("/ToUnicode");
  if (!toUnicode.isStream()) return nullptr;
  std::vector<uint8_t> bytes;
  try {
    bytes = pdf::decodePdfStreamBytes(toUnicode);
  } catch (const std::exception&) {
    return nullptr;
  }
  auto map = parseToUnicodeCMap(asDecodedSource(bytes));
  if (!map) return nullptr;
  return std::make_unique<ToUnicodeCodec>(qpdf, font, std::move(*map));
}

std::unique_ptr<FontCodec> buildSimpleFontEncodingCodec(QPDFObjectHandle font) {
  QPDFObjectHandle subtype = font.getKey("/Subtype");
  if (!subtype.isNameAndEquals("/Type1") && !subtype.isNameAndEquals("/MMType1") && !subtype.isNameAndEquals("/TrueType")) {
    return nullptr;
  }
  QPDFObjectHandle encoding = resolvedEncoding(font);
  // StandardEncoding applies when there is no encoding name at all. An encoding dictionary may
  // name a BaseEncoding and give Differences.
  std::string name = "StandardEncoding";
  QPDFObjectHandle differences = QPDFObjectHandle::newNull();
  if (encoding.isName()) {
    name = encoding.getName().substr(1);
  } else if (encoding.isDictionary()) {
    QPDFObjectHandle base = encoding.getKey("/BaseEncoding");
    if (base.isName()) name = base.getName().substr(1);
    differences = encoding.getKey("/Differences");
  }
  const SimpleEncodingTables* tables = simpleEncodingTables(name);
  if (!tables) return nullptr;
  return std::make_unique<SimpleFontCodec>(name, *tables, font, differences);
}

// The lookup key is the slash-prefixed name together with the identity of the resources object. A
// font that yields no codec is cached as a null entry, so it is not built again. The returned
// pointer is owned by the cache entry.
FontCodec* resolveFontTextCodec(QPDF& qpdf, QPDFObjectHandle resources, std::string_view name, FontCodecCache& cache) {
  const std::string key = name.starts_with('/') ? std::string(name) : "/" + std::string(name);
  for (FontCodecCache::Entry& entry : cache.entries) {
    if (entry.name == key && entry.resources.isSameObjectAs(resources)) return entry.codec.get();
  }
  std::unique_ptr<FontCodec> codec;
  QPDFObjectHandle fonts = resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle::newNull();
  QPDFObjectHandle font = fonts.isDictionary() ? fonts.getKey(key) : QPDFObjectHandle::newNull();
  if (font.isDictionary()) {
    codec = buildToUnicodeFontCodec(qpdf, font);
    if (!codec) codec = buildSimpleFontEncodingCodec(font);
  }
  cache.entries.push_back({.resources = resources, .name = key, .codec = std::move(codec)});
  return cache.entries.back().codec.get();
}

std::optional<std::string> getFontResourceNameFromTf(const ContentStreamOperation& operation) {
  for (const Token& operand : operation.operands) {
    // Returns the first Name operand, so Tf's size operand does not matter.
    if (operand.kind == TokenKind::Name) return std::string(operand.value());
  }
  return std::nullopt;
}

std::optional<std::string> extractTextShownByOperationWithFontCodec(const ContentStreamOperation& operation, const FontCodec* codec) {
  const std::string_view op = operation.operatorWord;
  // TJ concatenates the decoded text of every operand in the array.
  if (op == "TJ") {
    std::string text;
    for (const Token& operand : operation.operands) text += decodeOperandText(operand, codec);
    return text;
  }
  // For Tj, ' and " the string is the last operand; for " this skips the two spacing numbers
  // before it.
  if (op == "Tj" || op == "'" || op == "\"") {
    if (operation.operands.empty()) return std::string();
    return decodeOperandText(operation.operands.back(), codec);
  }
  return std::nullopt;
}

}  // namespace corvex::engine
