/*
 * Splits decoded content-stream text into tokens in a single left-to-right pass. Characters are
 * classed through a 256-entry table, and numbers are told apart from other words by a strict
 * syntax check. Literal strings, hex strings and names each have their own extent rules, and
 * inline image data after ID is cut out as one token. scanTokens hands each token to a
 * caller-supplied visitor, so callers can either build a list or process tokens as they arrive.
 */
#pragma once

// The tokenizer's single pass, shared by the token list and by passes that need no list (the
// canonical form). Internal to the content-stream model.

#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "core/engine/content_stream/content_stream.h"

namespace corvex::engine::detail {

// Any byte the table does not mark keeps class 0 and counts as regular.
enum CharClass : uint8_t { REGULAR = 0, WHITESPACE = 1, DELIMITER = 2 };

constexpr std::array<uint8_t, 256> makeCharClasses() {
  std::array<uint8_t, 256> classes{};
  // The explicit length of 6 keeps the trailing NUL byte in the view, so NUL counts as whitespace.
  for (unsigned char c : std::string_view(" \n\r\t\f\0", 6)) classes[c] = WHITESPACE;
  for (unsigned char c : std::string_view("()<>[]{}/%")) classes[c] = DELIMITER;
  return classes;
}

constexpr std::array<uint8_t, 256> CHAR_CLASSES = makeCharClasses();

inline bool isWhitespace(char c) { return CHAR_CLASSES[static_cast<unsigned char>(c)] == WHITESPACE; }
inline bool isRegular(char c) { return CHAR_CLASSES[static_cast<unsigned char>(c)] == REGULAR; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Every power up to 1e22 is exactly representable as a double, which is what lets the fast path in
// parseNumber divide by it without error.
constexpr std::array<double, 23> POWERS_OF_TEN = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Matches ^[-+]?(\d+(\.\d+)?|\.\d+)$ and parses the value. Up to 15 significant digits the
// integer mantissa and the power of ten are exact, so one division rounds correctly; longer
// spellings fall back to from_chars.
inline bool parseNumber(std::string_view text, double* value) {
  size_t i = 0;
  bool negative = false;
  // A sign is consumed only once and only in the first position, so "+-1" fails the final end
  // check.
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
    // A trailing dot with no digits after it is rejected, so "5." fails while ".5" and "5.0" both
    // pass.
    if (fracDigits == 0) return false;
  }
  if (i != text.size() || (intDigits == 0 && fracDigits == 0)) return false;
  // With a null output pointer the function only validates the syntax; scanTokens calls it this
  // way to classify a word.
  if (value == nullptr) return true;
  // Example: "-3.25" gives mantissa 325 and fracDigits 2, so 325 / 1e2 = 3.25, which is then
  // negated. fracDigits never exceeds 15 here, so the table index stays in range.
  if (digits <= 15) {
    *value = static_cast<double>(mantissa) / POWERS_OF_TEN[fracDigits];
  } else {
    // from_chars is given the text without its sign because the sign is applied afterwards, the
    // same way as on the fast path.
    std::string_view unsignedText = text.substr(text[0] == '-' || text[0] == '+' ? 1 : 0);
    std::from_chars(unsignedText.data(), unsignedText.data() + unsignedText.size(), *value);
  }
  if (negative) *value = -*value;
  return true;
}

// Returns the first position at or after pos that holds whitespace or a delimiter, or the size of
// the source.
inline size_t skipRegular(std::string_view source, size_t pos) {
  while (pos < source.size() && isRegular(source[pos])) ++pos;
  return pos;
}

// Expects pos to be at the opening parenthesis. Nested parentheses must balance before the string
// closes, and a backslash skips the next byte, so "\)" does not close it. Example: "(a(b)c)"
// reaches depth 0 only at the last byte. When the string is never closed, closed is set to false
// and the end of the source is returned.
inline size_t literalStringEnd(std::string_view source, size_t pos, bool& closed) {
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
inline size_t findInlineImageEnd(std::string_view source, size_t dataStart) {
  // Example: with data "abEIx EI ", the first EI fails because it follows 'b'. The second EI
  // follows a space and is followed by one, so its position is returned.
  size_t at = source.find("EI", dataStart);
  while (at != std::string_view::npos) {
    bool before = at == dataStart || isWhitespace(source[at - 1]);
    bool after = at + 2 == source.size() || !isRegular(source[at + 2]);
    if (before && after) return at;
    at = source.find("EI", at + 1);
  }
  return std::string_view::npos;
}

inline Token makeToken(std::string_view source, TokenKind kind, size_t start, size_t end) {
  Token token;
  token.kind = kind;
  token.start = static_cast<uint32_t>(start);
  token.raw = source.substr(start, end - start);
  return token;
}

// Calls visit(const Token&) for every token of the source, left to right.
template <class Visit>
void scanTokens(std::string_view source, Visit&& visit) {
  size_t pos = 0;
  const size_t size = source.size();
  while (pos < size) {
    char c = source[pos];
    if (isWhitespace(c)) {
      ++pos;
      continue;
    }
    switch (c) {
      // A comment runs to the end of its line and produces no token.
      case '%':
        while (pos < size && source[pos] != '\n' && source[pos] != '\r') ++pos;
        continue;
      case '/': {
        size_t end = skipRegular(source, pos + 1);
        visit(makeToken(source, TokenKind::Name, pos, end));
        pos = end;
        continue;
      }
      case '(': {
        bool closed = true;
        size_t end = literalStringEnd(source, pos, closed);
        Token token = makeToken(source, TokenKind::LiteralString, pos, end);
        token.closed = closed;
        visit(token);
        pos = end;
        continue;
      }
      // "<<" starts a dictionary. Otherwise the hex string runs to the next '>', or to the end of
      // the source when there is none, and is then marked unclosed.
      case '<': {
        if (pos + 1 < size && source[pos + 1] == '<') {
          visit(makeToken(source, TokenKind::DictStart, pos, pos + 2));
          pos += 2;
          continue;
        }
        size_t close = source.find('>', pos + 1);
        bool closed = close != std::string_view::npos;
        size_t end = closed ? close + 1 : size;
        Token token = makeToken(source, TokenKind::HexString, pos, end);
        token.closed = closed;
        visit(token);
        pos = end;
        continue;
      }
      // A lone '>' is skipped without producing a token.
      case '>':
        if (pos + 1 < size && source[pos + 1] == '>') {
          visit(makeToken(source, TokenKind::DictEnd, pos, pos + 2));
          pos += 2;
        } else {
          ++pos;
        }
        continue;
      case '[':
        visit(makeToken(source, TokenKind::ArrayStart, pos, pos + 1));
        ++pos;
        continue;
      case ']':
        visit(makeToken(source, TokenKind::ArrayEnd, pos, pos + 1));
        ++pos;
        continue;
      case ')':
      case '{':
      case '}':
        visit(makeToken(source, TokenKind::Word, pos, pos));
        ++pos;
        continue;
      default:
        break;
    }
    // Every other run of regular characters becomes a Word, and it is relabelled Number only when
    // parseNumber accepts its whole spelling.
    size_t end = skipRegular(source, pos);
    Token token = makeToken(source, TokenKind::Word, pos, end);
    if (parseNumber(token.raw, nullptr)) token.kind = TokenKind::Number;
    visit(token);
    pos = end;
    if (token.raw == "ID") {
      // One whitespace byte after ID separates the operator from the image data and does not
      // belong to the data.
      size_t dataStart = pos < size && isWhitespace(source[pos]) ? pos + 1 : pos;
      size_t ei = findInlineImageEnd(source, dataStart);
      if (ei != std::string_view::npos) {
        // The byte just before EI is whitespace (or EI sits at the very start of the data), so it
        // is dropped. Example: with dataStart 10 and EI at 20, the data token covers bytes 10 to
        // 18. If no EI is found, scanning simply continues over the data as ordinary tokens.
        size_t dataEnd = ei > dataStart ? ei - 1 : ei;
        if (dataEnd > dataStart) visit(makeToken(source, TokenKind::InlineImageData, dataStart, dataEnd));
        visit(makeToken(source, TokenKind::Word, ei, ei + 2));
        pos = ei + 2;
      }
    }
  }
}

}  // namespace corvex::engine::detail
