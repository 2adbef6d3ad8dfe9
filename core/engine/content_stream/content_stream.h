#pragma once

// The content-stream model: a decoded source (one char per byte, ISO-8859-1), its tokens and its
// operations. Tokens and operations are views into the source and stay valid only while the
// source does; nothing is re-serialised, so untouched content is written back exactly.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/content_stream/large_buffer.h"

namespace corvex::engine {

// A decoded source is the stream's bytes read as chars; these views convert without copying.
std::string_view asDecodedSource(std::span<const uint8_t> bytes);
std::span<const uint8_t> asBytes(std::string_view source);

enum class TokenKind : uint8_t {
  Name,
  LiteralString,
  HexString,
  DictStart,
  DictEnd,
  ArrayStart,
  ArrayEnd,
  Number,
  Word,
  InlineImageData,
};

// "name", "literalString", ... as the engine reports them.
std::string_view tokenKindName(TokenKind kind);

// 24 bytes: a large stream has tens of millions of tokens. Offsets are 32-bit, so a decoded
// source holds at most 4 GiB.
struct Token {
  std::string_view raw;  // exact source text (a view into the source)
  uint32_t start = 0;    // offset of the token in the decoded source
  TokenKind kind = TokenKind::Word;
  bool closed = true;  // false for a string that runs to the end of the source unterminated

  size_t end() const { return start + raw.size(); }  // exclusive
  // "name": text after the slash (no #xx unescaping); strings: text between the delimiters;
  // brackets: empty; every other kind: the raw text.
  std::string_view value() const;
  // The value of a Number token (0 for other kinds), parsed when asked.
  double number() const;
};

struct ContentStreamOperation {
  std::string_view operatorWord;
  std::span<const Token> operands;  // every token since the previous operation, in source order
  size_t start = 0;                 // first operand, or the operator when there is none
  size_t end = 0;                   // end of the operator word
};

using TokenList = std::vector<Token, LargeBufferAllocator<Token>>;

// Operations point into `tokens`; the struct is move-only so those views cannot dangle
// (moving a vector keeps its buffer).
struct ParsedContentStream {
  TokenList tokens;
  std::vector<ContentStreamOperation, LargeBufferAllocator<ContentStreamOperation>> operations;

  ParsedContentStream() = default;
  ParsedContentStream(ParsedContentStream&&) = default;
  ParsedContentStream& operator=(ParsedContentStream&&) = default;
  ParsedContentStream(const ParsedContentStream&) = delete;
  ParsedContentStream& operator=(const ParsedContentStream&) = delete;
};

inline constexpr std::array<std::string_view, 73> CONTENT_STREAM_OPERATORS = {
    "b",   "B",  "b*", "B*", "BDC", "BMC", "BI", "BT", "BX", "c", "cm", "cs",  "CS", "d",   "d0", "d1", "Do", "DP", "EI",
    "EMC", "ET", "EX", "f",  "F",   "f*",  "g",  "G",  "gs", "h", "i",  "ID",  "j",  "J",   "k",  "K",  "l",  "m",  "M",
    "MP",  "n",  "q",  "Q",  "re",  "rg",  "RG", "ri", "s",  "S", "sc", "scn", "SC", "SCN", "sh", "Tc", "Td", "TD", "Tf",
    "Tj",  "TJ", "TL", "Tm", "Tr",  "Ts",  "Tw", "Tz", "T*", "v", "w",  "W",   "W*", "y",   "'",  "\""};

inline constexpr std::array<std::string_view, 4> TEXT_SHOWING_OPERATORS = {"Tj", "TJ", "'", "\""};

bool isContentStreamOperator(std::string_view word);
bool isTextShowingOperator(std::string_view word);

// One left-to-right pass; never fails (a source over 4 GiB is cut there) (unterminated strings run to the end, a lone '>' is
// skipped, a stray ')', '{' or '}' becomes an empty word, an unclosed inline image is ordinary text).
TokenList tokenizeContentStream(std::string_view source);

// Tokenizes and groups the tokens into operations. Tokens after the last operator form none.
ParsedContentStream parseContentStreamOperations(std::string_view source);

// The bytes of a literal or hex string token; nothing for any other kind.
std::optional<std::vector<uint8_t>> decodePdfContentStringTokenBytes(const Token& token);
// The same bytes as text, one char per byte.
std::optional<std::string> decodePdfContentStringToken(const Token& token);

// The text a text-showing operation shows when no font is known; nothing for other operators.
std::optional<std::string> extractTextShownByOperation(const ContentStreamOperation& operation);

}  // namespace corvex::engine
