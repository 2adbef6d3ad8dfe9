#include "core/engine/content_stream/content_stream.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "core/pdf/pdf_lexical.h"

namespace corvex::engine {

namespace {

enum CharClass : uint8_t { REGULAR = 0, WHITESPACE = 1, DELIMITER = 2 };

constexpr std::array<uint8_t, 256> makeCharClasses() {
  std::array<uint8_t, 256> classes{};
  for (unsigned char c : std::string_view(" \n\r\t\f\0", 6)) classes[c] = WHITESPACE;
  for (unsigned char c : std::string_view("()<>[]{}/%")) classes[c] = DELIMITER;
  return classes;
}

constexpr std::array<uint8_t, 256> CHAR_CLASSES = makeCharClasses();

inline bool isWhitespace(char c) { return CHAR_CLASSES[static_cast<unsigned char>(c)] == WHITESPACE; }
inline bool isRegular(char c) { return CHAR_CLASSES[static_cast<unsigned char>(c)] == REGULAR; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Operator words are at most three chars long; packing them into an integer makes the table a
// sorted array of 73 keys searched in a handful of comparisons.
constexpr uint32_t packWord(std::string_view word) {
  uint32_t key = 0;
  for (char c : word) key = (key << 8) | static_cast<unsigned char>(c);
  return key;
}

// Open-addressed table of the packed operator words: one probe for almost every lookup.
constexpr size_t OPERATOR_SLOTS = 256;

constexpr size_t operatorSlot(uint32_t key) { return (key * 2654435761u) >> 24; }

constexpr std::array<uint32_t, OPERATOR_SLOTS> makeOperatorTable() {
  std::array<uint32_t, OPERATOR_SLOTS> table{};
  for (std::string_view word : CONTENT_STREAM_OPERATORS) {
    size_t slot = operatorSlot(packWord(word));
    while (table[slot] != 0) slot = (slot + 1) % OPERATOR_SLOTS;
    table[slot] = packWord(word);
  }
  return table;
}

constexpr auto OPERATOR_TABLE = makeOperatorTable();

constexpr std::array<double, 23> POWERS_OF_TEN = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Matches ^[-+]?(\d+(\.\d+)?|\.\d+)$ and parses the value. Up to 15 significant digits the
// integer mantissa and the power of ten are exact, so one division rounds correctly; longer
// spellings fall back to from_chars.
bool parseNumber(std::string_view text, double* value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  uint64_t mantissa = 0;
  int digits = 0;
  size_t intDigits = 0;
  while (i < text.size() && isDigit(text[i])) {
    mantissa = mantissa * 10 + static_cast<uint64_t>(text[i] - '0');
    ++digits;
    ++intDigits;
    ++i;
  }
  size_t fracDigits = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) {
      mantissa = mantissa * 10 + static_cast<uint64_t>(text[i] - '0');
      ++digits;
      ++fracDigits;
      ++i;
    }
    if (fracDigits == 0) return false;
  }
  if (i != text.size() || (intDigits == 0 && fracDigits == 0)) return false;
  if (value == nullptr) return true;
  if (digits <= 15) {
    *value = static_cast<double>(mantissa) / POWERS_OF_TEN[fracDigits];
  } else {
    std::string_view unsignedText = text.substr(text[0] == '-' || text[0] == '+' ? 1 : 0);
    std::from_chars(unsignedText.data(), unsignedText.data() + unsignedText.size(), *value);
  }
  if (negative) *value = -*value;
  return true;
}

size_t skipRegular(std::string_view source, size_t pos) {
  while (pos < source.size() && isRegular(source[pos])) ++pos;
  return pos;
}

size_t literalStringEnd(std::string_view source, size_t pos, bool& closed) {
  int depth = 1;
  ++pos;
  while (pos < source.size()) {
    char c = source[pos];
    if (c == '\\') {
      pos += 2;
      continue;
    }
    if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      closed = true;
      return pos + 1;
    }
    ++pos;
  }
  closed = false;
  return source.size();
}

// The first EI after `dataStart` that starts the data or follows whitespace, and is followed by
// the end, whitespace or a delimiter; npos when there is none.
size_t findInlineImageEnd(std::string_view source, size_t dataStart) {
  size_t at = source.find("EI", dataStart);
  while (at != std::string_view::npos) {
    bool before = at == dataStart || isWhitespace(source[at - 1]);
    bool after = at + 2 == source.size() || !isRegular(source[at + 2]);
    if (before && after) return at;
    at = source.find("EI", at + 1);
  }
  return std::string_view::npos;
}

Token makeToken(std::string_view source, TokenKind kind, size_t start, size_t end) {
  Token token;
  token.kind = kind;
  token.start = static_cast<uint32_t>(start);
  token.raw = source.substr(start, end - start);
  return token;
}

void appendCodeUnit(std::vector<uint8_t>& bytes, unsigned value) { bytes.push_back(static_cast<uint8_t>(value & 0xFF)); }

std::vector<uint8_t> decodeLiteral(std::string_view text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\') {
      bytes.push_back(static_cast<uint8_t>(c));
      continue;
    }
    if (i + 1 >= text.size()) {
      bytes.push_back('\\');
      break;
    }
    char next = text[++i];
    switch (next) {
      case 'n': bytes.push_back('\n'); break;
      case 'r': bytes.push_back('\r'); break;
      case 't': bytes.push_back('\t'); break;
      case 'b': bytes.push_back('\b'); break;
      case 'f': bytes.push_back('\f'); break;
      case '\r':
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        break;
      case '\n': break;
      default:
        if (next >= '0' && next <= '7') {
          unsigned value = static_cast<unsigned>(next - '0');
          for (int n = 0; n < 2 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7'; ++n) {
            value = value * 8 + static_cast<unsigned>(text[++i] - '0');
          }
          appendCodeUnit(bytes, value);
        } else {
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
    if (!isWhitespace(c)) digits.push_back(c);
  }
  if (digits.size() % 2 != 0) digits.push_back('0');
  std::vector<uint8_t> bytes;
  bytes.reserve(digits.size() / 2);
  for (size_t i = 0; i < digits.size(); i += 2) {
    int high = pdf::hexDigitValue(digits[i]);
    int low = pdf::hexDigitValue(digits[i + 1]);
    bytes.push_back(high < 0 || low < 0 ? 0 : static_cast<uint8_t>(high * 16 + low));
  }
  return bytes;
}

std::string bytesToText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string stringOperandText(const Token& token) {
  auto text = decodePdfContentStringToken(token);
  return text ? std::move(*text) : std::string();
}

}  // namespace

std::string_view asDecodedSource(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::span<const uint8_t> asBytes(std::string_view source) {
  return {reinterpret_cast<const uint8_t*>(source.data()), source.size()};
}

std::string_view tokenKindName(TokenKind kind) {
  switch (kind) {
    case TokenKind::Name: return "name";
    case TokenKind::LiteralString: return "literalString";
    case TokenKind::HexString: return "hexString";
    case TokenKind::DictStart: return "dictStart";
    case TokenKind::DictEnd: return "dictEnd";
    case TokenKind::ArrayStart: return "arrayStart";
    case TokenKind::ArrayEnd: return "arrayEnd";
    case TokenKind::Number: return "number";
    case TokenKind::Word: return "word";
    case TokenKind::InlineImageData: return "inlineImageData";
  }
  return "word";
}

std::string_view Token::value() const {
  switch (kind) {
    case TokenKind::Name: return raw.substr(1);
    case TokenKind::LiteralString:
    case TokenKind::HexString: return raw.substr(1, raw.size() - (closed ? 2 : 1));
    case TokenKind::DictStart:
    case TokenKind::DictEnd:
    case TokenKind::ArrayStart:
    case TokenKind::ArrayEnd: return {};
    default: return raw;
  }
}

double Token::number() const {
  double value = 0;
  if (kind == TokenKind::Number) parseNumber(raw, &value);
  return value;
}

bool isContentStreamOperator(std::string_view word) {
  if (word.empty() || word.size() > 3) return false;
  const uint32_t key = packWord(word);
  for (size_t slot = operatorSlot(key);; slot = (slot + 1) % OPERATOR_SLOTS) {
    if (OPERATOR_TABLE[slot] == key) return true;
    if (OPERATOR_TABLE[slot] == 0) return false;
  }
}

bool isTextShowingOperator(std::string_view word) {
  return std::find(TEXT_SHOWING_OPERATORS.begin(), TEXT_SHOWING_OPERATORS.end(), word) !=
         TEXT_SHOWING_OPERATORS.end();
}

TokenList tokenizeContentStream(std::string_view source) {
  source = source.substr(0, std::numeric_limits<uint32_t>::max());
  TokenList tokens;
  // Mapped memory is only faulted in where written, so a generous estimate costs nothing and
  // saves copying the list when it grows.
  tokens.reserve(source.size() / 2 + 16);
  size_t pos = 0;
  const size_t size = source.size();
  while (pos < size) {
    char c = source[pos];
    if (isWhitespace(c)) {
      ++pos;
      continue;
    }
    switch (c) {
      case '%':
        while (pos < size && source[pos] != '\n' && source[pos] != '\r') ++pos;
        continue;
      case '/': {
        size_t end = skipRegular(source, pos + 1);
        tokens.push_back(makeToken(source, TokenKind::Name, pos, end));
        pos = end;
        continue;
      }
      case '(': {
        bool closed = true;
        size_t end = literalStringEnd(source, pos, closed);
        tokens.push_back(makeToken(source, TokenKind::LiteralString, pos, end));
        tokens.back().closed = closed;
        pos = end;
        continue;
      }
      case '<': {
        if (pos + 1 < size && source[pos + 1] == '<') {
          tokens.push_back(makeToken(source, TokenKind::DictStart, pos, pos + 2));
          pos += 2;
          continue;
        }
        size_t close = source.find('>', pos + 1);
        bool closed = close != std::string_view::npos;
        size_t end = closed ? close + 1 : size;
        tokens.push_back(makeToken(source, TokenKind::HexString, pos, end));
        tokens.back().closed = closed;
        pos = end;
        continue;
      }
      case '>':
        if (pos + 1 < size && source[pos + 1] == '>') {
          tokens.push_back(makeToken(source, TokenKind::DictEnd, pos, pos + 2));
          pos += 2;
        } else {
          ++pos;
        }
        continue;
      case '[':
        tokens.push_back(makeToken(source, TokenKind::ArrayStart, pos, pos + 1));
        ++pos;
        continue;
      case ']':
        tokens.push_back(makeToken(source, TokenKind::ArrayEnd, pos, pos + 1));
        ++pos;
        continue;
      case ')':
      case '{':
      case '}':
        tokens.push_back(makeToken(source, TokenKind::Word, pos, pos));
        ++pos;
        continue;
      default: break;
    }
    size_t end = skipRegular(source, pos);
    Token token = makeToken(source, TokenKind::Word, pos, end);
    if (parseNumber(token.raw, nullptr)) token.kind = TokenKind::Number;
    tokens.push_back(token);
    pos = end;
    if (token.raw == "ID") {
      size_t dataStart = pos < size && isWhitespace(source[pos]) ? pos + 1 : pos;
      size_t ei = findInlineImageEnd(source, dataStart);
      if (ei != std::string_view::npos) {
        size_t dataEnd = ei > dataStart ? ei - 1 : ei;
        if (dataEnd > dataStart) tokens.push_back(makeToken(source, TokenKind::InlineImageData, dataStart, dataEnd));
        tokens.push_back(makeToken(source, TokenKind::Word, ei, ei + 2));
        pos = ei + 2;
      }
    }
  }
  return tokens;
}

ParsedContentStream parseContentStreamOperations(std::string_view source) {
  ParsedContentStream parsed;
  parsed.tokens = tokenizeContentStream(source);
  const TokenList& tokens = parsed.tokens;
  parsed.operations.reserve(tokens.size() / 3 + 1);
  size_t pending = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    if (token.kind != TokenKind::Word || !isContentStreamOperator(token.raw)) continue;
    ContentStreamOperation operation;
    operation.operatorWord = token.raw;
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
  if (op == "TJ") {
    std::string text;
    for (const Token& operand : operation.operands) {
      if (auto part = decodePdfContentStringToken(operand)) text += *part;
    }
    return text;
  }
  if (op == "Tj" || op == "'" || op == "\"") {
    if (operation.operands.empty()) return std::string();
    return stringOperandText(operation.operands.back());
  }
  return std::nullopt;
}

}  // namespace corvex::engine
