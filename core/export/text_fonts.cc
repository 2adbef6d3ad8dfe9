/*
 * Picks embedded fonts for text: a family's file for a weight and style, the font of a script the
 * text contains, and for single characters a chain of fallbacks. TextFonts caches one text's
 * choices (the family font, each script's font, each character's font), so each lookup and each
 * warning happens at most once per TextFonts. Fonts come from DocumentFonts, which also collects
 * the warnings; TextFonts keeps only pointers to them.
 */
#include "core/export/text_fonts.h"

#include <hb.h>

#include <functional>

#include "core/util/error.h"
#include "core/util/utf8.h"

namespace corvex::exporting {
namespace {

const std::string UNABLE_TO_LOAD_ANY_FONT = "Unable to load any font";
constexpr std::string_view DEJAVU_SANS = "dejavusans";

// The end of every chain: FALLBACK_FONT failing to load, whether by null or by a throw, ends in
// "Unable to load any font".
EmbeddedFont& fallbackFont(DocumentFonts& fonts) {
  try {
    if (auto* font = fonts.load(std::string(FALLBACK_FONT))) return *font;
  } catch (const Error&) {
  }
  throw Error(UNABLE_TO_LOAD_ANY_FONT);
}

// The family's file for the variant, or its regular file, or helvetica regular (calling
// `onHelvetica` before that), or null.
EmbeddedFont* loadFamilyFont(DocumentFonts& fonts, const std::string& family, FontVariant variant,
                             const std::function<void()>& onHelvetica) {
  const auto tryBoth = [&fonts](const std::string& key, FontVariant v) -> EmbeddedFont* {
    for (const auto* format : {"ttf", "otf"}) {
      if (auto* font = fonts.load(fontFilePath(key, v, format))) return font;
    }
    return nullptr;
  };
  if (auto* font = tryBoth(family, variant)) return font;
  if (auto* font = tryBoth(family, FontVariant::Regular)) return font;
  // onHelvetica runs before the helvetica attempt, so its warning is given even when helvetica
  // then fails too and null is returned.
  onHelvetica();
  return tryBoth("helvetica", FontVariant::Regular);
}

std::u32string codePointsOf(std::string_view utf8) {
  const auto decoded = util::decodeUtf8(utf8);
  return {decoded.begin(), decoded.end()};
}

bool isBold(FontVariant variant) { return variant == FontVariant::Bold || variant == FontVariant::BoldItalic; }

}  // namespace

FontVariant fontVariant(FontWeight weight, FontStyle style) {
  const bool bold = weight == FontWeight::Bold;
  const bool italic = style == FontStyle::Italic;
  if (bold && italic) return FontVariant::BoldItalic;
  if (bold) return FontVariant::Bold;
  if (italic) return FontVariant::Italic;
  return FontVariant::Regular;
}

// Categories come from HarfBuzz's default Unicode functions; line and paragraph separators also
// count as not drawn.
bool needsGlyph(char32_t c) {
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
    case HB_UNICODE_GENERAL_CATEGORY_CONTROL:
    case HB_UNICODE_GENERAL_CATEGORY_FORMAT:
    case HB_UNICODE_GENERAL_CATEGORY_UNASSIGNED:
    case HB_UNICODE_GENERAL_CATEGORY_PRIVATE_USE:
    case HB_UNICODE_GENERAL_CATEGORY_SURROGATE:
    case HB_UNICODE_GENERAL_CATEGORY_LINE_SEPARATOR:
    case HB_UNICODE_GENERAL_CATEGORY_PARAGRAPH_SEPARATOR:
      return false;
    default:
      return true;
  }
}

// firstScript_ is null when the text holds none of the listed scripts; present_ lists the scripts
// found, for per-character choices.
TextFonts::TextFonts(DocumentFonts& fonts, std::string_view text, std::string_view family, FontWeight weight, FontStyle style)
    : fonts_(&fonts),
      family_(familyKey(family)),
      variant_(fontVariant(weight, style)),
      firstScript_(scriptFontFor(text)),
      present_(fonts::scriptsIn(codePointsOf(text))) {}

EmbeddedFont& TextFonts::familyFont() {
  if (familyFont_) return *familyFont_;
  try {
    const auto warnHelvetica = [this] {
      fonts_->warn("No font found for " + family_ + " " + std::string(variantName(variant_)) + ", falling back to helvetica-regular");
    };
    familyFont_ = loadFamilyFont(*fonts_, family_, variant_, warnHelvetica);
  } catch (const Error& e) {
    fonts_->warn(std::string("Failed to embed font, using ") + std::string(FALLBACK_FONT) + ": " + e.what());
  }
  if (!familyFont_) familyFont_ = &fallbackFont(*fonts_);
  return *familyFont_;
}

EmbeddedFont& TextFonts::scriptFont(const ScriptFont& script) {
  // Keyed by the script entry's address. The fallback taken for a missing file is cached too, so
  // its warning is not repeated.
  if (const auto found = scriptFonts_.find(&script); found != scriptFonts_.end()) return *found->second;
  const std::string file(scriptFontFile(script, variant_));
  EmbeddedFont* font = nullptr;
  try {
    font = fonts_->load(file);
    if (!font) fonts_->warn("Failed to load " + file + ", using Noto Sans fallback: the file is missing");
  } catch (const Error& e) {
    fonts_->warn("Failed to load " + file + ", using Noto Sans fallback: " + e.what());
  }
  if (!font) font = &fallbackFont(*fonts_);
  scriptFonts_.emplace(&script, font);
  return *font;
}

EmbeddedFont* TextFonts::quietly(const std::string& path) {
  try {
    return fonts_->load(path);
  } catch (const Error&) {
    return nullptr;
  }
}

EmbeddedFont& TextFonts::primary() { return firstScript_ ? scriptFont(*firstScript_) : familyFont(); }

EmbeddedFont* TextFonts::fallbackFor(char32_t c) {
  if (auto* family = &familyFont(); family->covers(c)) return family;
  for (const auto& script : SCRIPT_FONTS) {
    // Script fonts are tried in SCRIPT_FONTS order in the text's variant, whichever scripts the
    // text holds, and a failed load stays silent.
    if (auto* font = quietly(std::string(scriptFontFile(script, variant_))); font && font->covers(c)) return font;
  }
  const std::string lastResorts[] = {std::string(FALLBACK_FONT),
                                     fontFilePath(DEJAVU_SANS, isBold(variant_) ? FontVariant::Bold : FontVariant::Regular, "ttf")};
  for (const auto& path : lastResorts) {
    if (auto* font = quietly(path); font && font->covers(c)) return font;
  }
  return nullptr;
}

EmbeddedFont& TextFonts::fontFor(char32_t c) {
  if (const auto found = chosen_.find(c); found != chosen_.end()) return *found->second;
  const auto* script = fonts::scriptFontForCharacter(c, present_);
  EmbeddedFont* font = script ? &scriptFont(*script) : &familyFont();
  // Characters that are not drawn skip the coverage test and keep the script or family font.
  if (needsGlyph(c) && !font->covers(c)) {
    // A character no font has keeps the preferred one (and has no glyph in the output).
    if (auto* other = fallbackFor(c)) font = other;
  }
  // The choice is cached even when no font covers the character, so fallbackFor runs once per
  // character.
  chosen_.emplace(c, font);
  return *font;
}

EmbeddedFont& getFontForText(std::string_view text, DocumentFonts& fonts, std::string_view family, FontWeight weight, FontStyle style) {
  // The returned reference is to a font DocumentFonts gave out, not to a member of the temporary
  // TextFonts.
  return TextFonts(fonts, text, family, weight, style).primary();
}

EmbeddedFont& displayFontFor(DocumentFonts& fonts, std::string_view family, FontWeight weight, FontStyle style) {
  try {
    // The empty callback drops the helvetica warning, and a throwing load is ignored; both cases
    // fall to FALLBACK_FONT.
    if (auto* font = loadFamilyFont(fonts, familyKey(family), fontVariant(weight, style), [] {})) return *font;
  } catch (const Error&) {
  }
  return fallbackFont(fonts);
}

}  // namespace corvex::exporting
