/*
 * Looks things up in the editor's font list and script table. Family names become keys, keys
 * become FontFamily entries and store paths, and texts or characters are matched to the first
 * SCRIPT_FONTS entry whose ranges hold them. scriptsIn and scriptFontForCharacter work as a pair:
 * the first lists the scripts a text holds, and the second uses that list so that alsoFor applies
 * only when its script is present. fontFilesFromStore wraps a content store as the FontFileReader
 * the rest of the font code takes.
 */
#include "core/fonts/font_manifest.h"

#include <algorithm>

#include "core/util/utf8.h"

namespace corvex::fonts {

// Any value not matched by a case also falls through to "regular".
std::string_view variantName(FontVariant variant) {
  switch (variant) {
    case FontVariant::Bold:
      return "bold";
    case FontVariant::Italic:
      return "italic";
    case FontVariant::BoldItalic:
      return "bolditalic";
    case FontVariant::Regular:
      break;
  }
  return "regular";
}

std::string familyKey(std::string_view family) {
  std::string key(family);
  // Lower-cases only ASCII A–Z; other bytes, including those of UTF-8 sequences, stay as they are
  // before the generic names are mapped.
  std::ranges::transform(key, key.begin(), [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  if (key == "serif") return "timesnewroman";
  if (key == "sans-serif" || key == "cursive" || key == "fantasy") return "helvetica";
  if (key == "monospace") return "courier";
  return key;
}

const FontFamily* findFontFamily(std::string_view key) {
  // A linear search by key. The result points into the constexpr FONT_MANIFEST, so it never
  // dangles.
  const auto found = std::ranges::find(FONT_MANIFEST, key, &FontFamily::key);
  return found == FONT_MANIFEST.end() ? nullptr : &*found;
}

std::string fontFilePath(std::string_view family, FontVariant variant, std::string_view format) {
  // For example, ("gillsans", Bold, "otf") gives "/fonts/gillsans/bold.otf".
  return "/fonts/" + std::string(family) + "/" + std::string(variantName(variant)) + "." + std::string(format);
}

namespace {

bool ownCharacter(const ScriptFont& script, char32_t c) {
  // CodeRange::contains rejects a range whose last is 0, so the unused {0, 0} second range matches
  // nothing, not even U+0000.
  return std::ranges::any_of(script.ranges, [c](const CodeRange& range) { return range.contains(c); });
}

}  // namespace

const ScriptFont* scriptFontFor(std::string_view utf8) {
  // Table order decides: a text with both kana and ideographs returns the Japanese entry, which
  // comes first.
  const auto text = util::decodeUtf8(utf8);
  for (const auto& script : SCRIPT_FONTS) {
    if (std::ranges::any_of(text, [&script](char32_t c) { return ownCharacter(script, c); })) return &script;
  }
  return nullptr;
}

std::vector<const ScriptFont*> scriptsIn(std::u32string_view text) {
  std::vector<const ScriptFont*> present;
  for (const auto& script : SCRIPT_FONTS) {
    if (std::ranges::any_of(text, [&script](char32_t c) { return ownCharacter(script, c); })) present.push_back(&script);
  }
  return present;
}

const ScriptFont* scriptFontForCharacter(char32_t c, std::span<const ScriptFont* const> present) {
  for (const auto& script : SCRIPT_FONTS) {
    if (ownCharacter(script, c)) return &script;
    // alsoFor is tested only after the script's own ranges and only when the script is in
    // `present`. With kana in the text, 0x4E00 matches the Japanese entry's alsoFor before the CJK
    // ideographs entry is reached; without kana it falls through to CJK ideographs.
    if (script.alsoFor.contains(c) && std::ranges::find(present, &script) != present.end()) return &script;
  }
  return nullptr;
}

std::string_view scriptFontFile(const ScriptFont& script, FontVariant variant) {
  switch (variant) {
    case FontVariant::Italic:
      return script.italic.empty() ? script.regular : script.italic;
    case FontVariant::Bold:
      return script.bold;
    case FontVariant::BoldItalic:
      return script.bolditalic.empty() ? script.bold : script.bolditalic;
    case FontVariant::Regular:
      break;
  }
  return script.regular;
}

FontFileReader fontFilesFromStore(const content_store::StorePack& store) {
  // Captures the store by reference. Each call looks up and decompresses the entry afresh, with no
  // caching here.
  return [&store](std::string_view path) -> std::optional<std::vector<uint8_t>> {
    const auto entry = store.find(path);
    if (!entry) return std::nullopt;
    return content_store::decompressEntry(*entry);
  };
}

}  // namespace corvex::fonts
