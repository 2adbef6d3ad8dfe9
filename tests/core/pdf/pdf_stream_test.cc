/*
 * Tests each stream filter decoder and the helpers that read a qpdf stream's filter chain, decode
 * it with each filter's own parameters, retry without parameters, and rebuild a stream as Flate.
 * Encoded inputs are made in the test where possible, with deflateBytes, a PNG row predictor and a
 * small LZW encoder, so each case knows its plain bytes.
 */
#include "core/pdf/pdf_stream.h"

#include <gtest/gtest.h>

#include <map>

#include "core/pdf/stream_filters.h"
#include "core/util/error.h"
#include "tests/core/support/pdf_fixtures.h"

namespace corvex::pdf {
namespace {

std::vector<uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }
std::string textOf(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Rows of `columns` bytes, each prefixed with a PNG row filter, 1 colour of 8 bits.
std::vector<uint8_t> pngPredicted(const std::vector<uint8_t>& plain, size_t columns, uint8_t filter) {
  // Filter 1 (Sub) subtracts the byte to the left in the same row, filter 2 (Up) the byte above,
  // and any other value leaves the bytes unchanged. above starts at zero, so Up leaves the first
  // row as it is. For 32 plain bytes in 8 columns this gives 4 rows of 9 bytes.
  std::vector<uint8_t> out;
  std::vector<uint8_t> above(columns, 0);
  // Rows are counted until row * columns reaches the input size, so the inputs here are whole
  // multiples of columns.
  for (size_t row = 0; row * columns < plain.size(); ++row) {
    out.push_back(filter);
    for (size_t i = 0; i < columns; ++i) {
      uint8_t value = plain[row * columns + i];
      uint8_t left = i > 0 ? plain[row * columns + i - 1] : 0;
      out.push_back(static_cast<uint8_t>(value - (filter == 1 ? left : filter == 2 ? above[i] : 0)));
      above[i] = value;
    }
  }
  return out;
}

TEST(StreamFilters, DecodeEachFilter) {
  const std::vector<uint8_t> plain = bytesOf("0123456789abcdef0123456789abcdef");
  struct Case {
    std::string name;
    std::vector<uint8_t> encoded;
    FilterParameters parameters;
    std::string expected;
  };
  const std::vector<uint8_t> lzw = {0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01};
  std::vector<uint8_t> tiff(plain.size());
  // TIFF predictor 2 with 8 columns: each byte minus the one before it, restarting at every 8-byte
  // row, where i % 8 is 0.
  for (size_t i = 0; i < plain.size(); ++i) tiff[i] = static_cast<uint8_t>(plain[i] - (i % 8 ? plain[i - 1] : 0));
  // Predictors 12 and 15 are PNG prediction, where the tag byte at the start of each row picks the
  // filter. RunLength: 2 copies the next 3 bytes, 254 repeats 'z' 257 − 254 = 3 times, and 128
  // ends the data, so 'q' is never read. In ASCII85, "z" is four zero bytes and the final group
  // "!!" gives one byte, five zeros in all. In ASCIIHex, whitespace is skipped and the lone final
  // digit 6 counts as 60, the backquote.
  const std::vector<Case> cases = {
      {"/FlateDecode", deflateBytes(plain), {}, textOf(plain)},
      {"/FlateDecode", deflateBytes(pngPredicted(plain, 8, 2)), {.predictor = 12, .columns = 8}, textOf(plain)},
      {"/FlateDecode", deflateBytes(pngPredicted(plain, 8, 1)), {.predictor = 15, .columns = 8}, textOf(plain)},
      {"/FlateDecode", deflateBytes(tiff), {.predictor = 2, .columns = 8}, textOf(plain)},
      {"/LZWDecode", lzw, {}, "-----A---B"},
      {"/ASCII85Decode", bytesOf("87cURD]i,\"Ebo7~>"), {}, "Hello World"},
      {"/ASCII85Decode", bytesOf("z!!~>"), {}, std::string(5, '\0')},
      {"/ASCIIHexDecode", bytesOf("48 65 6c\n6C 6>"), {}, "Hell`"},
      {"/RunLengthDecode", {2, 'a', 'b', 'c', 254, 'z', 128, 'q'}, {}, "abczzz"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(textOf(decodeStreamFilter(c.name, c.encoded, c.parameters)), c.expected) << c.name;
  }
}

// A plain LZW encoder (9-12 bit codes, clear code at start) to exercise both EarlyChange modes.
std::vector<uint8_t> lzwEncode(const std::vector<uint8_t>& input, int earlyChange) {
  // Codes 0-255 stand for single bytes, 256 is the clear code and 257 the end of data, so new
  // strings start at 258.
  std::map<std::string, int> table;
  for (int i = 0; i < 256; ++i) table[std::string(1, static_cast<char>(i))] = i;
  int next = 258;
  int width = 9;
  std::vector<uint8_t> out;
  uint32_t buffer = 0;
  int bits = 0;
  auto emit = [&](int code) {
    // Codes are packed most significant bit first. Bits already written may shift out of the
    // 32-bit buffer, but the unwritten ones, at most 7 plus a 12-bit code, stay inside.
    buffer = (buffer << width) | static_cast<uint32_t>(code);
    bits += width;
    while (bits >= 8) {
      out.push_back(static_cast<uint8_t>(buffer >> (bits - 8)));
      bits -= 8;
    }
  };
  emit(256);
  std::string current;
  for (uint8_t byte : input) {
    std::string extended = current + static_cast<char>(byte);
    if (table.contains(extended)) {
      current = extended;
      continue;
    }
    emit(table[current]);
    table[extended] = next++;
    // With earlyChange 1 the width grows from 9 to 10 bits once next reaches 512; with 0 it grows
    // only at 513, which is the one-code difference the test relies on.
    if (next + earlyChange > (1 << width) && width < 12) ++width;
    current = std::string(1, static_cast<char>(byte));
  }
  emit(table[current]);
  emit(257);
  // The last partial byte is padded with zero bits on the right.
  if (bits > 0) out.push_back(static_cast<uint8_t>(buffer << (8 - bits)));
  return out;
}

TEST(StreamFilters, LzwHonoursEarlyChange) {
  std::vector<uint8_t> plain;
  // 3000 input bytes add at most 3000 entries, so codes stay below 3258, under 4096, and the
  // encoder never needs to clear its table.
  for (int i = 0; i < 3000; ++i) plain.push_back(static_cast<uint8_t>((i * 7919) % 251));
  for (int earlyChange : {0, 1}) {
    std::vector<uint8_t> encoded = lzwEncode(plain, earlyChange);
    EXPECT_EQ(decodeStreamFilter("/LZWDecode", encoded, {.earlyChange = earlyChange}), plain) << earlyChange;
    std::vector<uint8_t> misread;
    try {
      // Decoding with the wrong EarlyChange may throw or may give other bytes. Either way misread
      // must differ from plain; it stays empty when the decoder throws.
      misread = decodeStreamFilter("/LZWDecode", encoded, {.earlyChange = 1 - earlyChange});
    } catch (const Error&) {
    }
    EXPECT_NE(misread, plain) << earlyChange;
  }
}

TEST(StreamFilters, Failures) {
  struct Case {
    std::string name;
    std::vector<uint8_t> data;
    FilterParameters parameters;
    std::string message;  // empty: any error
  };
  // "/Fl" is refused like any other unknown name. Tag byte 7 before "abc" is not a PNG filter
  // type, since those run from 0 to 4. 'x' is not a hex digit, and '{' lies outside the ASCII85
  // characters.
  const std::vector<Case> cases = {
      {"/DCTDecode", {1, 2}, {}, "/DCTDecode stream encoding not supported"},
      {"/Fl", {1, 2}, {}, "/Fl stream encoding not supported"},
      {"/FlateDecode", bytesOf("not zlib"), {}, ""},
      {"/FlateDecode",
       deflateBytes(bytesOf("\x07"
                            "abc")),
       {.predictor = 12, .columns = 3},
       ""},
      {"/ASCIIHexDecode", bytesOf("4x>"), {}, ""},
      {"/ASCII85Decode", bytesOf("ab{~>"), {}, ""},
  };
  for (const Case& c : cases) {
    try {
      decodeStreamFilter(c.name, c.data, c.parameters);
      ADD_FAILURE() << c.name << " decoded";
    } catch (const Error& e) {
      if (!c.message.empty()) {
        EXPECT_EQ(std::string(e.what()), c.message);
      }
    }
  }
}

class PdfStreamTest : public ::testing::Test {
 protected:
  std::shared_ptr<QPDF> qpdf = testing::newPdf();

  // The stored bytes become the stream's raw data, and each key parsed from dictionaryEntries is
  // copied onto the stream's dictionary, replacing any key already there.
  QPDFObjectHandle makeStream(std::span<const uint8_t> stored, const std::string& dictionaryEntries) {
    QPDFObjectHandle stream = qpdf->newStream(std::string(stored.begin(), stored.end()));
    QPDFObjectHandle extra = QPDFObjectHandle::parse("<< " + dictionaryEntries + " >>");
    for (const auto& [key, value] : extra.ditems()) stream.getDict().replaceKey(key, value);
    return stream;
  }
};

TEST_F(PdfStreamTest, FilterNames) {
  EXPECT_TRUE(extractPdfStreamFilterNames(makeStream(bytesOf("x"), "")).empty());
  EXPECT_EQ(extractPdfStreamFilterNames(makeStream(bytesOf("x"), "/Filter /FlateDecode")), (std::vector<std::string>{"/FlateDecode"}));
  EXPECT_EQ(extractPdfStreamFilterNames(makeStream(bytesOf("x"), "/Filter [/ASCII85Decode /FlateDecode]")),
            (std::vector<std::string>{"/ASCII85Decode", "/FlateDecode"}));
  // A /Filter array holding anything other than names is rejected with Error.
  EXPECT_THROW(extractPdfStreamFilterNames(makeStream(bytesOf("x"), "/Filter [/FlateDecode 3]")), Error);
}

TEST_F(PdfStreamTest, DecodesFilterChainsWithTheirOwnParameters) {
  // 27 bytes, exactly 3 rows of 9 for the PNG predictor with 9 columns.
  std::vector<uint8_t> plain = bytesOf("BT /F1 12 Tf (chain) Tj ET ");
  std::vector<uint8_t> flate = deflateBytes(pngPredicted(plain, 9, 2));
  std::string hex;
  for (uint8_t b : flate) {
    static const char* DIGITS = "0123456789ABCDEF";
    hex += DIGITS[b >> 4];
    hex += DIGITS[b & 15];
  }
  hex += '>';
  QPDFObjectHandle stream = makeStream(bytesOf(hex),
                                       "/Filter [/ASCIIHexDecode /FlateDecode] "
                                       "/DecodeParms [null << /Predictor 12 /Columns 9 >>]");
  EXPECT_EQ(decodePdfStreamBytes(stream), plain);
  // The encoded bytes come back as stored, with no filter applied.
  EXPECT_EQ(getPdfStreamEncodedBytes(stream), bytesOf(hex));
}

TEST_F(PdfStreamTest, RetriesWithoutDecodeParmsOnlyWhenTheyExist) {
  std::vector<uint8_t> plain = bytesOf("BT (no predictor here) Tj ET");
  // Parameters claim a PNG predictor the data does not have: the first try fails.
  QPDFObjectHandle misplaced = makeStream(deflateBytes(plain), "/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >>");
  EXPECT_EQ(decodePdfStreamBytes(misplaced), plain);
  // A failure that is not about the parameters propagates from the second try.
  QPDFObjectHandle broken = makeStream(bytesOf("garbage"), "/Filter /FlateDecode /DecodeParms << /Columns 4 >>");
  EXPECT_THROW(decodePdfStreamBytes(broken), Error);
  // This stream has no /DecodeParms, so there is nothing to retry without, and the unsupported
  // filter's message comes back unchanged.
  QPDFObjectHandle unsupported = makeStream(bytesOf("x"), "/Filter /JBIG2Decode");
  try {
    decodePdfStreamBytes(unsupported);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "/JBIG2Decode stream encoding not supported");
  }
}

TEST_F(PdfStreamTest, StreamLiteralIsFlateWithTheOldDictionary) {
  QPDFObjectHandle old =
      makeStream(bytesOf("87cURD]i,\"Ebo7~>"), "/Filter [/ASCII85Decode] /DecodeParms [null] /Subtype /Form /BBox [0 0 1 1]");
  std::vector<uint8_t> decoded = bytesOf("0 0 m 1 1 l S");
  // The rebuilt stream uses Flate, drops /DecodeParms, keeps keys such as /Subtype, and has a
  // /Length that matches the bytes it stores.
  QPDFObjectHandle literal = buildStreamLiteral(*qpdf, old, decoded);
  QPDFObjectHandle dict = literal.getDict();
  EXPECT_TRUE(dict.getKey("/Filter").isNameAndEquals("/FlateDecode"));
  EXPECT_FALSE(dict.hasKey("/DecodeParms"));
  EXPECT_TRUE(dict.getKey("/Subtype").isNameAndEquals("/Form"));
  EXPECT_EQ(dict.getKey("/Length").getIntValue(), static_cast<long long>(getPdfStreamEncodedBytes(literal).size()));
  EXPECT_EQ(decodePdfStreamBytes(literal), decoded);
}

}  // namespace
}  // namespace corvex::pdf
