// ToUnicode reading, decoding and writing on arbitrary text: no crash, no sanitizer report, and
// a written map reads back to the same mappings.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "core/engine/font_codecs/to_unicode_cmap.h"

using namespace corvex::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto map = parseToUnicodeCMap(text);
  if (!map) return 0;
  (void)decodeWithToUnicodeMap(*map, std::span<const uint8_t>(data, size));
  auto reread = parseToUnicodeCMap(writeToUnicodeCMap(*map));
  if (!reread || reread->charMap != map->charMap) std::abort();
  return 0;
}
