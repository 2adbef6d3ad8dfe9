#pragma once

// The editor's font list and the script fonts: which families exist, in which variants, and the
// store paths of their files. The editor shows text in these files and the export embeds them.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/content_store/store_pack.h"

namespace corvex::fonts {

struct FontFamily {
  std::string_view key;  // lower-case family key, also the folder under /fonts/
  bool regular = true;
  bool bold = true;
  bool italic = true;
  bool bolditalic = true;
  std::string_view format = "ttf";  // the files' extension
};

inline constexpr std::array<FontFamily, 21> FONT_MANIFEST{{
    {.key = "antiqua"},
    {.key = "arial"},
    {.key = "calibri"},
    {.key = "cambria"},
    {.key = "centurygothic"},
    {.key = "courier"},
    {.key = "dejavusans", .italic = false, .bolditalic = false},
    {.key = "dejavuserif"},
    {.key = "futura"},
    {.key = "garamond"},
    {.key = "georgia"},
    {.key = "gillsans", .format = "otf"},
    {.key = "helvetica"},
    {.key = "lato"},
    {.key = "myriad"},
    {.key = "opensans"},
    {.key = "roboto"},
    {.key = "sourcesans", .format = "otf"},
    {.key = "timesnewroman"},
    {.key = "trebuchet"},
    {.key = "verdana"},
}};

// A script that needs a dedicated font: its characters are written in it. Scripts are tested in
// table order, so kana (Japanese) win over the ideographs they mix with: a text holding kana
// writes its ideographs in the Japanese font too (`alsoFor`).
struct CodeRange {
  char32_t first = 0;
  char32_t last = 0;
  bool contains(char32_t c) const { return last != 0 && c >= first && c <= last; }
};
struct ScriptFont {
  std::string_view script;
  std::array<CodeRange, 2> ranges;  // an unused second range is {0, 0}
  std::string_view regular;         // also italic, unless `italic` is given
  std::string_view bold;            // also bold italic, unless `bolditalic` is given
  std::string_view italic = {};
  std::string_view bolditalic = {};
  CodeRange alsoFor = {};  // characters of other scripts it writes in a text that holds this script
};

inline constexpr CodeRange CJK_IDEOGRAPHS{0x4E00, 0x9FFF};

inline constexpr std::array<ScriptFont, 8> SCRIPT_FONTS{{
    {"Japanese kana",
     {{{0x3040, 0x30FF}, {0x31F0, 0x31FF}}},
     "/fonts/NotoSansJP-Regular.ttf",
     "/fonts/NotoSansJP-Bold.ttf",
     {},
     {},
     CJK_IDEOGRAPHS},
    {"CJK ideographs", {{CJK_IDEOGRAPHS, {}}}, "/fonts/NotoSansSC-Regular.ttf", "/fonts/NotoSansSC-Bold.ttf"},
    {"Hangul syllables", {{{0xAC00, 0xD7AF}, {}}}, "/fonts/NotoSansKR-Regular.ttf", "/fonts/NotoSansKR-Bold.ttf"},
    {"Arabic", {{{0x0600, 0x06FF}, {}}}, "/fonts/NotoSansArabic-Regular.ttf", "/fonts/NotoSansArabic-Bold.ttf"},
    {"Devanagari", {{{0x0900, 0x097F}, {}}}, "/fonts/NotoSansDevanagari-Regular.ttf", "/fonts/NotoSansDevanagari-Bold.ttf"},
    {"Hebrew", {{{0x0590, 0x05FF}, {}}}, "/fonts/NotoSansHebrew-Regular.ttf", "/fonts/NotoSansHebrew-Bold.ttf"},
    {"Thai", {{{0x0E00, 0x0E7F}, {}}}, "/fonts/NotoSansThai-Regular.ttf", "/fonts/NotoSansThai-Bold.ttf"},
    {"Greek", {{{0x0370, 0x03FF}, {0x1F00, 0x1FFF}}}, "/fonts/ARIAL.TTF", "/fonts/ARIALBD.TTF", "/fonts/ARIALI.TTF", "/fonts/ARIALBI.TTF"},
}};

// The last-resort font.
inline constexpr std::string_view FALLBACK_FONT = "/fonts/ARIAL.TTF";

enum class FontVariant { Regular, Bold, Italic, BoldItalic };

std::string_view variantName(FontVariant variant);

// The family key for a family name: lower case, generic CSS names mapped ("serif" →
// "timesnewroman", "sans-serif", "cursive", "fantasy" → "helvetica", "monospace" → "courier").
std::string familyKey(std::string_view family);

const FontFamily* findFontFamily(std::string_view key);

// "/fonts/" + family + "/" + variant + "." + format.
std::string fontFilePath(std::string_view family, FontVariant variant, std::string_view format);

// The first script of SCRIPT_FONTS that occurs anywhere in the UTF-8 text, or null.
const ScriptFont* scriptFontFor(std::string_view utf8);

// The scripts of SCRIPT_FONTS that occur in a text, in table order.
std::vector<const ScriptFont*> scriptsIn(std::u32string_view text);

// The script font one character of a text is written in: the first script of the table that is
// the character's own, or that occurs in the text (`present`, from scriptsIn) and writes the
// character too; null for a character of no listed script (the family's file writes it).
const ScriptFont* scriptFontForCharacter(char32_t c, std::span<const ScriptFont* const> present);

// The script font's file for a variant (italic uses regular, bold italic uses bold, unless the
// script has its own).
std::string_view scriptFontFile(const ScriptFont& script, FontVariant variant);

// Reads a font file by its store path; nullopt when there is no such file. The export is given
// one; programs read their embedded content store, tests may read any store.
using FontFileReader = std::function<std::optional<std::vector<uint8_t>>(std::string_view path)>;

// Reads from a content store (the store must outlive the reader).
FontFileReader fontFilesFromStore(const content_store::StorePack& store);

}  // namespace corvex::fonts
