/*
 * Spells content-stream numbers in one canonical form and uses it in two rewrites.
 * serializeCanonicalPdfNumericValue builds the spelling from the token's double through
 * shortestPositional, falling back to fixed notation for tiny values and keeping the raw text for
 * huge ones. canonicalizePdfContentStream scans the source once and writes each token as it
 * arrives. For numbers it first tries the digit-only fast path appendSimpleCanonicalNumber and
 * uses the full serialisation only when that declines. roundPdfContentNumericOperators works from
 * parsed operations instead and copies the source between the operands it respells, so their
 * offsets must refer to the very source passed in.
 */
#include "core/engine/content_stream/canonical_numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <vector>

#include "core/engine/content_stream/large_buffer.h"
#include "core/engine/content_stream/token_scanner.h"

namespace corvex::engine {

namespace {

// The number as the usual shortest round-trip decimal spelling writes it: positional between
// 1e-7 and 1e21, nothing (an exponent would be needed) outside.
std::optional<std::string> shortestPositional(double value) {
  if (value == 0) return std::string("0");
  char buffer[64];
  // Without a precision, to_chars gives the shortest digits that read back to the same double, and
  // the scientific form splits them into a digit string and a decimal exponent: 1234.5 gives
  // 1.2345e+03.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
  std::string sign;
  if (text.front() == '-') {
    sign = "-";
    text.remove_prefix(1);
  }
  size_t ePos = text.find('e');
  std::string digits;
  for (char c : text.substr(0, ePos)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exponentText = text.substr(ePos + 1);
  if (exponentText.front() == '+') exponentText.remove_prefix(1);
  std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
  // There are k digits with the point after n of them. 1234.5 has digits 12345, k = 5 and n = 4,
  // so it becomes 1234.5. 0.00012 has digits 12 and n = -3, so it becomes 0.00012. 1e21 has n = 22
  // and gets nothing.
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;
  if (k <= n && n <= 21) return sign + digits + std::string(static_cast<size_t>(n - k), '0');
  if (0 < n && n <= 21) return sign + digits.substr(0, static_cast<size_t>(n)) + "." + digits.substr(static_cast<size_t>(n));
  if (-6 < n && n <= 0) return sign + "0." + std::string(static_cast<size_t>(-n), '0') + digits;
  return std::nullopt;
}

// Drops zeros after the point and then a bare point: 1.500 becomes 1.5 and 2.000 becomes 2.
// Without the point check, 100 would lose its zeros.
void stripFractionZeros(std::string& text) {
  if (text.find('.') == std::string::npos) return;
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
}

// Counts the chars after the point: 3.14159 has 5 and 12 has 0.
size_t decimalsOf(std::string_view raw) {
  size_t point = raw.find('.');
  return point == std::string_view::npos ? 0 : raw.size() - point - 1;
}

// The canonical spelling written straight from the digits, for the numbers that dominate real
// streams: at most 15 significant digits (so the shortest round-trip form is those very digits)
// and at least 1e-6 in magnitude (so no exponent form is involved). False: use the full path.
bool appendSimpleCanonicalNumber(std::string& out, std::string_view raw) {
  size_t i = 0;
  bool negative = false;
  // raw is never empty here, because the only caller returns before this on an empty token.
  if (raw[i] == '+' || raw[i] == '-') negative = raw[i++] == '-';
  size_t point = raw.find('.', i);
  std::string_view integer = raw.substr(i, point == std::string_view::npos ? std::string_view::npos : point - i);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : raw.substr(point + 1);
  while (!integer.empty() && integer.front() == '0') integer.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  // Six or more zeros after the point before the first significant digit mean a magnitude under
  // 1e-6, such as 0.0000001, and that goes to the full path. An all-zero fraction falls through as
  // zero.
  size_t leadingZeros = 0;
  if (integer.empty()) {
    while (leadingZeros < fraction.size() && fraction[leadingZeros] == '0') ++leadingZeros;
    if (leadingZeros >= 6 && leadingZeros < fraction.size()) return false;
  }
  // More than 15 significant digits need not be the shortest round-trip spelling, so those take
  // the full path.
  if (integer.size() + fraction.size() - leadingZeros > 15 || integer.size() > 21) return false;
  // Zero in any spelling, -0.0 included, is written as 0 without a sign.
  if (integer.empty() && fraction.empty()) {
    out.push_back('0');
    return true;
  }
  // -003.1400 comes out as -3.14, and 0.50 as .5, because the empty integer part yields the
  // leading-point form.
  if (negative) out.push_back('-');
  out.append(integer);
  if (!fraction.empty()) {
    out.push_back('.');
    out.append(fraction);
  }
  return true;
}

}  // namespace

std::string serializeCanonicalPdfNumericValue(const Token& number, std::optional<int> maxDecimals) {
  double value = number.number();
  // Rounds only when the raw text has more decimals than allowed. For example, -0.125 at two
  // decimals becomes floor(-12.5 + 0.5) / 100 = -0.12.
  if (maxDecimals && *maxDecimals >= 0 && decimalsOf(number.raw) > static_cast<size_t>(*maxDecimals)) {
    double factor = std::pow(10.0, *maxDecimals);
    value = std::floor(value * factor + 0.5) / factor;  // halves round up, as usual for this rounding
  }
  if (value == 0) value = 0;  // minus zero
  std::optional<std::string> text = shortestPositional(value);
  // With no positional form, a magnitude of 1e21 or more keeps its raw text. A tiny value is
  // written with 16 fixed decimals: 1e-7 gives 0.0000001000000000 and then 0.0000001. Values that
  // round to zero at 16 decimals strip to 0 or -0.
  if (!text) {
    if (std::fabs(value) >= 1) return std::string(number.raw);
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 16);
    std::string fixed(buffer, static_cast<size_t>(result.ptr - buffer));
    stripFractionZeros(fixed);
    if (fixed.empty() || fixed == "-") fixed = "0";
    text = std::move(fixed);
  }
  stripFractionZeros(*text);
  // Drops the zero before the point, so 0.5 becomes .5 and -0.25 becomes -.25; a leftover -0
  // becomes 0.
  if (text->starts_with("0.")) {
    text->erase(0, 1);
  } else if (text->starts_with("-0.")) {
    text->erase(1, 1);
  } else if (*text == "-0" || text->empty() || *text == "-") {
    *text = "0";
  }
  return std::move(*text);
}

std::optional<std::string> canonicalizePdfContentStream(std::string_view source) {
  // One pass without a token list: each token is written as soon as it is read.
  source = source.substr(0, std::numeric_limits<uint32_t>::max());
  std::string output;
  // adviseHugePages covers only capacity that is already reserved, so the reserve must come first.
  output.reserve(source.size() + source.size() / 4);
  adviseHugePages(output.data(), output.capacity());
  bool empty = true;
  // Once an empty token is seen, every later token is ignored and the result is nothing.
  bool hasEmptyToken = false;
  TokenKind previous = TokenKind::Word;
  detail::scanTokens(source, [&](const Token& token) {
    if (token.raw.empty()) hasEmptyToken = true;
    if (hasEmptyToken) return;
    if (!empty) {
      // Inline-image data is separated by a line feed on either side; every other pair of tokens
      // gets one space.
      bool besideImageData = token.kind == TokenKind::InlineImageData || previous == TokenKind::InlineImageData;
      output.push_back(besideImageData ? '\n' : ' ');
    }
    empty = false;
    previous = token.kind;
    // The fast path appends directly, and the full serialisation runs only when it declines.
    if (token.kind != TokenKind::Number || !appendSimpleCanonicalNumber(output, token.raw)) {
      if (token.kind == TokenKind::Number) {
        output += serializeCanonicalPdfNumericValue(token);
      } else {
        output.append(token.raw);
      }
    }
  });
  if (empty || hasEmptyToken) return std::nullopt;
  return output;
}

std::optional<std::string> roundPdfContentNumericOperators(std::string_view source, const std::set<std::string, std::less<>>& operators,
                                                           int maxDecimals, const ParsedContentStream* parsed) {
  ParsedContentStream ownParse;
  // With no operators, nothing can change, so the parse is skipped. A supplied parse must come
  // from this source, since operand offsets index into it.
  if (parsed == nullptr) {
    if (operators.empty()) return std::nullopt;
    ownParse = parseContentStreamOperations(source);
    parsed = &ownParse;
  }
  if (parsed->operations.empty() || operators.empty()) return std::nullopt;
  std::string output;
  size_t cursor = 0;
  bool changed = false;
  for (const ContentStreamOperation& operation : parsed->operations) {
    if (!operators.contains(operation.operatorWord)) continue;
    for (const Token& operand : operation.operands) {
      if (operand.kind != TokenKind::Number) continue;
      // Every number is respelled canonically, not only those with too many decimals, so 0.50
      // under a two-decimal limit still changes to .5.
      std::string spelling = serializeCanonicalPdfNumericValue(operand, maxDecimals);
      if (spelling == operand.raw) continue;
      if (!changed) output.reserve(source.size());
      changed = true;
      // Operations and their operands come in source order, so cursor only moves forward and each
      // gap between changed operands is copied once.
      output.append(source.substr(cursor, operand.start - cursor));
      output += spelling;
      cursor = operand.end();
    }
  }
  if (!changed) return std::nullopt;
  output.append(source.substr(cursor));
  return output;
}

}  // namespace corvex::engine
