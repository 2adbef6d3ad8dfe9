/*
 * Encodes bytes as standard Base64 with "=" padding, and decodes strictly. The decoder requires a
 * length that is a multiple of four, accepts "=" only at the end of the last group, and rejects
 * padded groups whose unused bits are not zero. A 256-entry decode table built at compile time
 * maps each symbol to its 6-bit value and every other byte to INVALID.
 */
#include "core/util/base64.h"

#include <array>

#include "core/util/error.h"

namespace corvex::util {
namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t INVALID = 0xFF;

constexpr std::array<uint8_t, 256> makeDecodeTable() {
  std::array<uint8_t, 256> table{};
  table.fill(INVALID);
  for (uint8_t i = 0; i < 64; ++i) table[static_cast<uint8_t>(ALPHABET[i])] = i;
  return table;
}
constexpr auto DECODE = makeDecodeTable();

[[noreturn]] void failSymbol(uint8_t symbol, size_t offset) {
  throw Error("Invalid symbol " + std::to_string(symbol) + ", offset " + std::to_string(offset) + ".");
}

}  // namespace

std::string encodeBase64(std::span<const uint8_t> bytes) {
  // Sized to four symbols per started group of three bytes and prefilled with "=", so a final
  // partial group only writes its symbols. For example, 4 bytes give 8 characters, ending in "==".
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  size_t o = 0;
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out[o++] = ALPHABET[v >> 18];
    out[o++] = ALPHABET[(v >> 12) & 63];
    out[o++] = ALPHABET[(v >> 6) & 63];
    out[o++] = ALPHABET[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (rest == 2 ? uint32_t{bytes[i + 1]} << 8 : 0);
    out[o++] = ALPHABET[v >> 18];
    out[o++] = ALPHABET[(v >> 12) & 63];
    // A one-byte remainder writes two symbols and keeps "=="; a two-byte remainder writes three
    // and keeps one "=".
    if (rest == 2) out[o] = ALPHABET[(v >> 6) & 63];
  }
  return out;
}

std::vector<uint8_t> decodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) throw Error("Invalid input length");
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    size_t padding = 0;
    // Padding counts only in the last group; a single "=" in position 2 without one in position 3
    // is rejected as an invalid symbol.
    if (last) padding = (text[i + 3] == '=') + (text[i + 3] == '=' && text[i + 2] == '=');
    uint32_t v = 0;
    for (size_t k = 0; k < 4 - padding; ++k) {
      const auto symbol = static_cast<uint8_t>(text[i + k]);
      const uint8_t d = DECODE[symbol];
      if (d == INVALID) failSymbol(symbol, i + k);
      // Symbol k fills bits 18 − 6k upward, so four symbols fill the 24 bits of three output
      // bytes.
      v |= uint32_t{d} << (18 - 6 * k);
    }
    out.push_back(static_cast<uint8_t>(v >> 16));
    if (padding < 2) out.push_back(static_cast<uint8_t>(v >> 8));
    if (padding < 1) out.push_back(static_cast<uint8_t>(v));
    // The bits a padded group does not use must be zero, or the text is not canonical.
    const uint32_t unused = padding == 2 ? (v & 0xFFFF) : padding == 1 ? (v & 0xFF) : 0;
    if (unused != 0) {
      const size_t at = i + 3 - padding;
      throw Error("Invalid last symbol " + std::to_string(static_cast<uint8_t>(text[at])) + ", offset " + std::to_string(at) + ".");
    }
  }
  return out;
}

}  // namespace corvex::util
