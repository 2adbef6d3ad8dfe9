/*
 * Exercises the content-stream layer from raw bytes upward: the byte-to-char view, the operator
 * tables, the tokenizer, the grouping of tokens into operations, and the decoding of string
 * operands. Tokens carry a kind, their raw text and a start offset into the source. Operations
 * group the operand tokens that precede each operator word and record a byte range. The string
 * helpers read those operands. Small helpers turn tokens and operations into name lists so that a
 * whole sequence compares in one assertion.
 */
#include "core/engine/content_stream/content_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvex::engine {
namespace {

std::vector<std::string> kindsOf(std::span<const Token> tokens) {
  std::vector<std::string> kinds;
  for (const Token& token : tokens) kinds.emplace_back(tokenKindName(token.kind));
  return kinds;
}

std::vector<std::string> operatorsOf(const ParsedContentStream& parsed) {
  std::vector<std::string> words;
  for (const auto& operation : parsed.operations) words.emplace_back(operation.operatorWord);
  return words;
}

TEST(ContentStreamModel, DecodedSourceMapsEveryByteBothWays) {
  std::vector<uint8_t> bytes(256);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  // Every byte value maps to the char at the same index and back again. Byte 0x85 shows that high
  // bytes are not re-encoded as text.
  std::string_view source = asDecodedSource(bytes);
  ASSERT_EQ(source.size(), 256u);
  EXPECT_EQ(static_cast<unsigned char>(source[0x85]), 0x85);
  auto back = asBytes(source);
  EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.end()), bytes);
}

TEST(ContentStreamModel, OperatorTables) {
  // Lookup is an exact match: keywords such as true, near misses and the empty word are not
  // operators.
  EXPECT_EQ(CONTENT_STREAM_OPERATORS.size(), 73u);
  for (std::string_view word : CONTENT_STREAM_OPERATORS) EXPECT_TRUE(isContentStreamOperator(word)) << word;
  for (std::string_view word : {"true", "false", "null", "BTX", "", "Tjj", "bb", "scm"}) {
    EXPECT_FALSE(isContentStreamOperator(word)) << word;
  }
  for (std::string_view word : {"Tj", "TJ", "'", "\""}) EXPECT_TRUE(isTextShowingOperator(word));
  EXPECT_FALSE(isTextShowingOperator("Td"));
}

TEST(Tokenizer, KindsRawValuesAndOffsets) {
  // "5.", "1e5" and "--2" come out as words, not numbers. The comment is skipped and leaves no
  // token.
  std::string source = "/F1 12 Tf (a(b)c) <48 65> << /K [1 -2.5] >> % comment\n+.5 5. 1e5 --2 BT";
  auto tokens = tokenizeContentStream(source);
  EXPECT_EQ(kindsOf(tokens),
            (std::vector<std::string>{"name", "number", "word", "literalString", "hexString", "dictStart", "name", "arrayStart", "number",
                                      "number", "arrayEnd", "dictEnd", "number", "word", "word", "word", "word"}));
  // value() drops the delimiters. The name loses its slash, and the literal string loses its outer
  // parentheses but keeps the nested ones undecoded. The hex string keeps its digits and spaces.
  EXPECT_EQ(tokens[0].value(), "F1");
  EXPECT_EQ(tokens[3].raw, "(a(b)c)");
  EXPECT_EQ(tokens[3].value(), "a(b)c");
  EXPECT_EQ(tokens[4].value(), "48 65");
  EXPECT_DOUBLE_EQ(tokens[9].number(), -2.5);
  EXPECT_DOUBLE_EQ(tokens[12].number(), 0.5);
  EXPECT_EQ(tokens[13].raw, "5.");
  // Every token's raw text is exactly the source slice from start to end().
  for (const Token& token : tokens) EXPECT_EQ(source.substr(token.start, token.end() - token.start), token.raw);
}

TEST(Tokenizer, NeverFailsOnDamagedInput) {
  struct Case {
    std::string source;
    std::vector<std::string> kinds;
    std::vector<std::string> raws;
  };
  // An unclosed string runs to the end of the source, and a lone '>' is dropped. ')', '{' and '}'
  // become words with empty raw text. An escaped ')' does not close a string.
  const std::vector<Case> cases = {
      {"(abc", {"literalString"}, {"(abc"}},
      {"<41", {"hexString"}, {"<41"}},
      {"1 > 2", {"number", "number"}, {"1", "2"}},
      {") { }x", {"word", "word", "word", "word"}, {"", "", "", "x"}},
      {"(a\\)b) Tj", {"literalString", "word"}, {"(a\\)b)", "Tj"}},
      {"%only a comment", {}, {}},
  };
  for (const Case& c : cases) {
    auto tokens = tokenizeContentStream(c.source);
    EXPECT_EQ(kindsOf(tokens), c.kinds) << c.source;
    std::vector<std::string> raws;
    for (const Token& token : tokens) raws.emplace_back(token.raw);
    EXPECT_EQ(raws, c.raws) << c.source;
  }
  // For an unclosed literal string, value() is everything after the '('.
  EXPECT_EQ(tokenizeContentStream("(abc")[0].value(), "abc");
}

TEST(Tokenizer, InlineImageData) {
  std::string data = "\x80\xff";
  std::string source = "q BI /W 2 /H 1 /BPC 8 /CS /G ID " + data + " EI Q";
  auto tokens = tokenizeContentStream(source);
  // Tokens 10 to 12 are ID, the data and EI. The data excludes the single space after ID and the
  // one before EI.
  EXPECT_EQ(kindsOf(tokens), (std::vector<std::string>{"word", "word", "name", "number", "name", "number", "name", "number", "name", "name",
                                                       "word", "inlineImageData", "word", "word"}));
  EXPECT_EQ(tokens[11].raw, data);
  EXPECT_EQ(tokens[12].raw, "EI");

  // Data holding " EI " ends the image early; the rest is ordinary text.
  auto early = tokenizeContentStream("BI ID \x01 EI \x02 EI Q");
  EXPECT_EQ(early[2].raw, "\x01");
  EXPECT_EQ(early[3].raw, "EI");
  EXPECT_EQ(early[4].raw, "\x02");

  // No closing EI: tokenizing continues after ID.
  auto open = tokenizeContentStream("BI ID abc EIX");
  // "EIX" does not count as EI, so no data token is made and "abc" and "EIX" come out as words.
  EXPECT_EQ(kindsOf(open), (std::vector<std::string>{"word", "word", "word", "word"}));

  // EI right at the start of the data gives no data token.
  EXPECT_EQ(kindsOf(tokenizeContentStream("BI ID EI")), (std::vector<std::string>{"word", "word", "word"}));
}

TEST(OperationParser, GroupsOperandsAndRanges) {
  std::string source = "1 0 0 1 50 700 cm\n[(A) -120 (B)] TJ 10 20 m 30 40 l b* true /P1 Do 7 8";
  ParsedContentStream parsed = parseContentStreamOperations(source);
  // "true" is an operand word, not an operator. The trailing "7 8" has no operator, so it forms no
  // operation.
  EXPECT_EQ(operatorsOf(parsed), (std::vector<std::string>{"cm", "TJ", "m", "l", "b*", "Do"}));
  const auto& cm = parsed.operations[0];
  EXPECT_EQ(kindsOf(cm.operands), std::vector<std::string>(6, "number"));
  // An operation starts at its first operand and ends at the end of its operator word.
  EXPECT_EQ(cm.start, 0u);
  EXPECT_EQ(source.substr(cm.start, cm.end - cm.start), "1 0 0 1 50 700 cm");
  // Array brackets stay in the operand list as tokens of their own.
  EXPECT_EQ(kindsOf(parsed.operations[1].operands),
            (std::vector<std::string>{"arrayStart", "literalString", "number", "literalString", "arrayEnd"}));
  const auto& doOp = parsed.operations[5];
  EXPECT_EQ(kindsOf(doOp.operands), (std::vector<std::string>{"word", "name"}));
  EXPECT_EQ(doOp.operands[0].raw, "true");
  // Operator with no operands starts at the operator itself.
  auto bt = parseContentStreamOperations("  BT  ");
  ASSERT_EQ(bt.operations.size(), 1u);
  EXPECT_EQ(bt.operations[0].start, 2u);
  EXPECT_EQ(bt.operations[0].end, 4u);
  // Moving the parse keeps the operand views valid.
  ParsedContentStream moved = std::move(parsed);
  EXPECT_EQ(moved.operations[0].operands[4].raw, "50");
}

TEST(OperationParser, InlineImageOperations) {
  auto parsed = parseContentStreamOperations("BI /W 2 /H 1 ID \x01\x02 EI");
  EXPECT_EQ(operatorsOf(parsed), (std::vector<std::string>{"BI", "ID", "EI"}));
  // ID takes the four tokens /W 2 /H 1 as operands, and EI takes the image data.
  EXPECT_EQ(parsed.operations[1].operands.size(), 4u);
  ASSERT_EQ(parsed.operations[2].operands.size(), 1u);
  EXPECT_EQ(parsed.operations[2].operands[0].kind, TokenKind::InlineImageData);
}

TEST(StringOperands, Decoding) {
  struct Case {
    std::string source;
    std::string bytes;
  };
  // Octal escapes take at most three digits, so \0053 is byte 5 followed by '3'. They keep the low
  // eight bits, so \777 (511) gives 0xFF. A backslash before CR, LF or CR LF is dropped together
  // with the line break, and an unknown escape keeps its character. Hex digits skip spaces, and an
  // odd last digit is padded with 0. In <4G41> the pair 4G gives a zero byte.
  const std::vector<Case> cases = {
      {"(a\\)b)", "a)b"},
      {"(\\101\\61)", "A1"},
      {"(x\\\r\ny)", "xy"},
      {"(x\\\ny\\\rz)", "xyz"},
      {"(\\n\\r\\t\\b\\f\\(\\)\\\\\\q)", "\n\r\t\b\f()\\q"},
      {"(\\0053)",
       "\x05"
       "3"},
      {"(\\777)", "\xff"},
      {"(a\\", "a\\"},
      {"<48 65 6C 6C 6F>", "Hello"},
      {"<4>", "\x40"},
      {"<4G41>", std::string("\0A", 2)},
  };
  for (const Case& c : cases) {
    auto tokens = tokenizeContentStream(c.source);
    ASSERT_EQ(tokens.size(), 1u) << c.source;
    auto text = decodePdfContentStringToken(tokens[0]);
    ASSERT_TRUE(text) << c.source;
    EXPECT_EQ(*text, c.bytes) << c.source;
  }
  // A name is not a string operand, so no bytes come back.
  EXPECT_FALSE(decodePdfContentStringTokenBytes(tokenizeContentStream("/Name")[0]));
}

TEST(StringOperands, ShownTextWithoutFont) {
  // The operations are Tj, TJ, ", ', a Tj with no operand, Td, and a Tj with a number.
  auto parsed = parseContentStreamOperations("(Hi) Tj [(A) -120 <42> 5] TJ 1 2 (q) \" (x) ' Tj 5 Td 10 Tj");
  ASSERT_EQ(parsed.operations.size(), 7u);
  EXPECT_EQ(extractTextShownByOperation(parsed.operations[0]), "Hi");
  // TJ joins its strings, hex strings included, and skips the numbers. " shows its third operand.
  EXPECT_EQ(extractTextShownByOperation(parsed.operations[1]), "AB");
  EXPECT_EQ(extractTextShownByOperation(parsed.operations[2]), "q");
  EXPECT_EQ(extractTextShownByOperation(parsed.operations[3]), "x");
  EXPECT_EQ(extractTextShownByOperation(parsed.operations[4]), "");  // no operand
  // Td shows no text, so there is no result. A showing operator with a missing or non-string
  // operand gives an empty string instead.
  EXPECT_FALSE(extractTextShownByOperation(parsed.operations[5]));
  EXPECT_EQ(extractTextShownByOperation(parsed.operations[6]), "");  // not a string
}

}  // namespace
}  // namespace corvex::engine
