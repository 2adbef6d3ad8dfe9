/*
 * Tokenizes decoded content streams and groups the tokens into operations, all as views into the
 * source. tokenizeContentStream collects what detail::scanTokens reports.
 * parseContentStreamOperations then attaches to each recognised operator word every token read
 * since the previous one. Operator words are recognised through a compile-time open-addressed
 * table of packed words. String tokens are decoded on demand by escape or hex rules, which
 * extractTextShownByOperation uses to read the text of text-showing operations.
 */
#include "core/engine/content_stream/content_stream.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "core/engine/content_stream/token_scanner.h"
#include "core/pdf/pdf_lexical.h"

namespace corvex::engine {

namespace {

// Operator words are at most three chars long, so each packs into one integer key.
constexpr uint32_t packWord(std::string_view word) {
  // Each char takes 8 bits, so BDC packs to ('B' << 16) | ('D' << 8) | 'C'; three chars fit in 24
  // bits.
  uint32_t key = 0;
  for (char c : word) key = (key << 8) | static_cast<unsigned char>(c);
  return key;
}

// Open-addressed table of the packed operator words: one probe for almost every lookup.
constexpr size_t OPERATOR_SLOTS = 256;

// The unsigned 32-bit product wraps, and its top 8 bits pick one of the 256 slots.
constexpr size_t operatorSlot(uint32_t key) { return (key * 2654435761u) >> 24; }

constexpr std::array<uint32_t, OPERATOR_SLOTS> makeOperatorTable() {
  std::array<uint32_t, OPERATOR_SLOTS> table{};
  for (std::string_view word : CONTENT_STREAM_OPERATORS) {
    // Linear probing, with zero marking a free slot. 73 words in 256 slots leave free slots, which
    // ends every probe in isContentStreamOperator.
    size_t slot = operatorSlot(packWord(word));
    while (table[slot] != 0) slot = (slot + 1) % OPERATOR_SLOTS;
    table[slot] = packWord(word);
  }
  return table;
}

constexpr auto OPERATOR_TABLE = makeOperatorTable();

std::vector<uint8_t> decodeLiteral(std::string_view text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\') {
      bytes.push_back(static_cast<uint8_t>(c));
      continue;
    }
    // A backslash as the last char is kept as it is.
    if (i + 1 >= text.size()) {
      bytes.push_back('\\');
      break;
    }
    char next = text[++i];
    switch (next) {
      case 'n':
        bytes.push_back('\n');
        break;
      case 'r':
        bytes.push_back('\r');
        break;
      case 't':
        bytes.push_back('\t');
        break;
      case 'b':
        bytes.push_back('\b');
        break;
      case 'f':
        bytes.push_back('\f');
        break;
      // A backslash before an end of line joins the lines: the backslash and the line break yield
      // no byte, with CR LF counting as one break.
      case '\r':
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        break;
      case '\n':
        break;
      default:
        // Takes up to three octal digits, so \101 gives 65.
        if (next >= '0' && next <= '7') {
          unsigned value = static_cast<unsigned>(next - '0');
          for (int n = 0; n < 2 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7'; ++n) {
            value = value * 8 + static_cast<unsigned>(text[++i] - '0');
          }
          bytes.push_back(static_cast<uint8_t>(value & 0xFF));  // octal escapes wrap modulo 256
        } else {
          // Any other escaped char stands for itself, so \( gives (.
          bytes.push_back(static_cast<uint8_t>(next));
        }
    }
  }
  return bytes;
}

std::vector<uint8_t> decodeHex(std::string_view text) {
  std::string digits;
  digits.reserve(text.size() + 1);
  for (char c : text) {
    // White space between hex digits is ignored.
    if (!detail::isWhitespace(c)) digits.push_back(c);
  }
  // An odd digit count is padded with 0, so ABC reads as AB C0.
  if (digits.size() % 2 != 0) digits.push_back('0');
  std::vector<uint8_t> bytes;
  bytes.reserve(digits.size() / 2);
  for (size_t i = 0; i < digits.size(); i += 2) {
    int high = pdf::hexDigitValue(digits[i]);
    int low = pdf::hexDigitValue(digits[i + 1]);
    // A pair with a non-hex digit yields a 0 byte.
    bytes.push_back(high < 0 || low < 0 ? 0 : static_cast<uint8_t>(high * 16 + low));
  }
  return bytes;
}

std::string bytesToText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string stringOperandText(const Token& token) {
  auto text = decodePdfContentStringToken(token);
  // A token that is not a string yields empty text.
  return text ? std::move(*text) : std::string();
}

}  // namespace

std::string_view asDecodedSource(std::span<const uint8_t> bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

std::span<const uint8_t> asBytes(std::string_view source) { return {reinterpret_cast<const uint8_t*>(source.data()), source.size()}; }

std::string_view tokenKindName(TokenKind kind) {
  switch (kind) {
    case TokenKind::Name:
      return "name";
    case TokenKind::LiteralString:
      return "literalString";
    case TokenKind::HexString:
      return "hexString";
    case TokenKind::DictStart:
      return "dictStart";
    case TokenKind::DictEnd:
      return "dictEnd";
    case TokenKind::ArrayStart:
      return "arrayStart";
    case TokenKind::ArrayEnd:
      return "arrayEnd";
    case TokenKind::Number:
      return "number";
    case TokenKind::Word:
      return "word";
    case TokenKind::InlineImageData:
      return "inlineImageData";
  }
  // Reached only for values outside the enumerators.
  return "word";
}

std::string_view Token::value() const {
  switch (kind) {
    case TokenKind::Name:
      return raw.substr(1);
    case TokenKind::LiteralString:
    case TokenKind::HexString:
      // An unclosed string has no closing delimiter to drop, so (abc gives abc.
      return raw.substr(1, raw.size() - (closed ? 2 : 1));
    case TokenKind::DictStart:
    case TokenKind::DictEnd:
    case TokenKind::ArrayStart:
    case TokenKind::ArrayEnd:
      return {};
    default:
      return raw;
  }
}

double Token::number() const {
  double value = 0;
  if (kind == TokenKind::Number) detail::parseNumber(raw, &value);
  return value;
}

bool isContentStreamOperator(std::string_view word) {
  // No operator is longer than three chars, so longer words need no probe, and an empty word is
  // never an operator.
  if (word.empty() || word.size() > 3) return false;
  const uint32_t key = packWord(word);
  for (size_t slot = operatorSlot(key);; slot = (slot + 1) % OPERATOR_SLOTS) {
    if (OPERATOR_TABLE[slot] == key) return true;
    if (OPERATOR_TABLE[slot] == 0) return false;
  }
}

bool isTextShowingOperator(std::string_view word) {
  return std::find(TEXT_SHOWING_OPERATORS.begin(), TEXT_SHOWING_OPERATORS.end(), word) != TEXT_SHOWING_OPERATORS.end();
}

TokenList tokenizeContentStream(std::string_view source) {
  // The cut keeps every offset within Token's 32-bit start.
  source = source.substr(0, std::numeric_limits<uint32_t>::max());
  TokenList tokens;
  // Mapped memory is only faulted in where written, so a generous estimate costs nothing and
  // saves copying the list when it grows.
  tokens.reserve(source.size() / 2 + 16);
  detail::scanTokens(source, [&tokens](const Token& token) { tokens.push_back(token); });
  return tokens;
}

ParsedContentStream parseContentStreamOperations(std::string_view source) {
  ParsedContentStream parsed;
  parsed.tokens = tokenizeContentStream(source);
  const TokenList& tokens = parsed.tokens;
  parsed.operations.reserve(tokens.size() / 3 + 1);
  // pending is the index of the first token after the previous operator.
  size_t pending = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    // Words not in the table, such as foo, are not operators; they stay among the next operation's
    // operands.
    if (token.kind != TokenKind::Word || !isContentStreamOperator(token.raw)) continue;
    ContentStreamOperation operation;
    operation.operatorWord = token.raw;
    // For 1 0 0 1 5 5 cm BT, cm at i = 6 takes tokens 0..5 and starts at the first 1. BT at i = 7
    // has no operands and starts at itself. The spans point into parsed.tokens, which is complete
    // before this loop.
    operation.operands = std::span<const Token>(tokens).subspan(pending, i - pending);
    operation.start = pending < i ? tokens[pending].start : token.start;
    operation.end = token.end();
    parsed.operations.push_back(operation);
    pending = i + 1;
  }
  return parsed;
}

std::optional<std::vector<uint8_t>> decodePdfContentStringTokenBytes(const Token& token) {
  if (token.kind == TokenKind::LiteralString) return decodeLiteral(token.value());
  if (token.kind == TokenKind::HexString) return decodeHex(token.value());
  return std::nullopt;
}

std::optional<std::string> decodePdfContentStringToken(const Token& token) {
  auto bytes = decodePdfContentStringTokenBytes(token);
  if (!bytes) return std::nullopt;
  return bytesToText(*bytes);
}

std::optional<std::string> extractTextShownByOperation(const ContentStreamOperation& operation) {
  const std::string_view op = operation.operatorWord;
  // TJ concatenates its string operands; numbers and brackets decode to nothing and add no text.
  if (op == "TJ") {
    std::string text;
    for (const Token& operand : operation.operands) {
      if (auto part = decodePdfContentStringToken(operand)) text += *part;
    }
    return text;
  }
  if (op == "Tj" || op == "'" || op == "\"") {
    // For Tj, ' and " the string is the last operand, after the spacing numbers of ". A last
    // operand that is not a string gives empty text.
    if (operation.operands.empty()) return std::string();
    return stringOperandText(operation.operands.back());
  }
  return std::nullopt;
}

}  // namespace corvex::engine
