/*
 * Checks the canonical spelling of content-stream numbers, one token at a time and across a whole
 * stream, and the rounding of operands that belong to chosen operators. Each test tokenizes or
 * parses a string and compares the rewritten text with a literal, or checks for the empty result
 * that means no output.
 */
#include "core/engine/content_stream/canonical_numbers.h"

#include <gtest/gtest.h>

namespace corvex::engine {
namespace {

// Fails the test unless the raw text is exactly one Number token. It then spells that token,
// rounding to limit decimals when a limit is given.
std::string spell(const std::string& raw, std::optional<int> limit = std::nullopt) {
  auto tokens = tokenizeContentStream(raw);
  EXPECT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].kind, TokenKind::Number) << raw;
  return serializeCanonicalPdfNumericValue(tokens[0], limit);
}

TEST(CanonicalNumbers, Spellings) {
  struct Case {
    std::string raw;
    std::optional<int> limit;
    std::string expected;
  };
  // Leading zeros, plus signs and trailing fraction zeros are dropped, and -0 becomes 0. A limit
  // rounds to that many places: 12.3456 at 2 gives 12.35. A result that rounds to zero loses its
  // sign, so -0.004 gives 0. A tiny value with no limit also becomes 0.
  const std::vector<Case> cases = {
      {"0.50", {}, ".5"},
      {"-0.250", {}, "-.25"},
      {"3.10", {}, "3.1"},
      {"2.000", {}, "2"},
      {"-0", {}, "0"},
      {"-0.0", {}, "0"},
      {"0.0000001", {}, ".0000001"},
      {"+7", {}, "7"},
      {"007", {}, "7"},
      {"12.3456", 2, "12.35"},
      {"0.004", 2, "0"},
      {"-0.004", 2, "0"},
      {"0.50", 2, ".5"},
      {"1.005", 1, "1"},
      {"123456789012345678901234", {}, "123456789012345678901234"},
      {"100000000000000000000", {}, "100000000000000000000"},
      {"0.1", {}, ".1"},
      {"0.00000000000000000012", {}, "0"},
      {"-0.0000002", {}, "-.0000002"},
  };
  for (const Case& c : cases) EXPECT_EQ(spell(c.raw, c.limit), c.expected) << c.raw;
}

TEST(CanonicalNumbers, WholeStreamSpellsEveryNumberLikeTheSingleNumberPath) {
  // The stream pass writes common numbers straight from their digits; it must agree exactly.
  for (const char* raw : {"0.000001", "0.0000001", "-0.00000123", "-0.0", "+.5", "-000", "00.50", "123456789012345", "1234567890123456",
                          "0.1234567890123456789", "100000000000000000000", "1e5", "7.0000000000000001"}) {
    // A token that is not a number, such as 1e5, must pass through the stream pass unchanged.
    auto tokens = tokenizeContentStream(raw);
    ASSERT_EQ(tokens.size(), 1u);
    std::string expected = tokens[0].kind == TokenKind::Number ? serializeCanonicalPdfNumericValue(tokens[0]) : raw;
    EXPECT_EQ(canonicalizePdfContentStream(raw), expected) << raw;
  }
}

TEST(CanonicalNumbers, WholeStream) {
  // Runs of whitespace collapse to one space and comments go, but the spaces inside a string stay.
  EXPECT_EQ(canonicalizePdfContentStream("  1.50 0 0 1.0 0 0 cm % c\n/F1  12 Tf\n(a  b) Tj"), "1.5 0 0 1 0 0 cm /F1 12 Tf (a  b) Tj");
  // The raw inline image bytes get a newline on each side.
  EXPECT_EQ(canonicalizePdfContentStream("BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02 EI"), "BI /W 2 /H 1 /BPC 8 /CS /G ID\n\x01\x02\nEI");
  // A stream left empty after comments gives no result, and so does one with a stray ')'.
  EXPECT_FALSE(canonicalizePdfContentStream("  % nothing\n"));
  EXPECT_FALSE(canonicalizePdfContentStream("1 0 0 1 0 0 cm ) Q"));
}

TEST(CanonicalNumbers, RoundChosenOperators) {
  std::string source = "0.123456 w % keep 0.123456\n1.23456 0 0 1.0 10.5 20 cm 0.50 0.25 m";
  // Only the cm and w operands are rounded. The comment text and the m operands stay as written,
  // while 1.0 still takes its canonical spelling.
  auto rounded = roundPdfContentNumericOperators(source, {"cm", "w"}, 2);
  ASSERT_TRUE(rounded);
  EXPECT_EQ(*rounded, ".12 w % keep 0.123456\n1.23 0 0 1 10.5 20 cm 0.50 0.25 m");
  // A stream with nothing to change gives no result, and so does an empty operator set.
  EXPECT_FALSE(roundPdfContentNumericOperators("1 0 0 1 0 0 cm", {"cm"}, 2));
  EXPECT_FALSE(roundPdfContentNumericOperators(source, {}, 2));
  // A parse passed in is used instead of parsing the source again.
  auto parsed = parseContentStreamOperations(source);
  EXPECT_EQ(roundPdfContentNumericOperators(source, {"m"}, 3, &parsed), "0.123456 w % keep 0.123456\n1.23456 0 0 1.0 10.5 20 cm .5 .25 m");
}

}  // namespace
}  // namespace corvex::engine
