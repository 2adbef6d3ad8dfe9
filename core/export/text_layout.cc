/*
 * Lays out one line of UTF-8 for drawing. Each character gets a HarfBuzz script, a simplified
 * bidirectional level and a font; the characters are grouped into runs, put in visual order and
 * shaped. The same LaidOutLine gives the width (widthAt) and the content-stream operators
 * (showLine), and showLine records the glyphs used for the font subsets. splitTextIntoLines wraps
 * by laying out and measuring each candidate line.
 */
#include "core/export/text_layout.h"

#include <hb.h>

#include <algorithm>
#include <cmath>

#include "core/export/page_canvas.h"
#include "core/export/text_fonts.h"
#include "core/util/utf8.h"

namespace corvex::exporting {
namespace {

// Invalid sequences become U+FFFD, and carriage returns are dropped, so the CR of a CR LF line end
// draws nothing.
std::u32string codePoints(std::string_view utf8) {
  std::u32string out;
  for (char32_t c : util::decodeUtf8(utf8)) {
    if (c == util::INVALID_CODE_POINT) c = 0xFFFD;
    if (c != U'\r') out.push_back(c);
  }
  return out;
}

std::string utf8Of(std::u32string_view text) { return util::encodeUtf8(std::vector<char32_t>(text.begin(), text.end())); }

// Gives UTF-16BE with a byte order mark for ActualText. Characters above U+FFFF become surrogate
// pairs: for U+1F600, 0xF600 >> 10 = 0x3D gives 0xD83D and 0xF600 & 0x3FF = 0x200 gives 0xDE00.
std::string utf16Hex(std::u32string_view text) {
  std::string out = "FEFF";
  for (const char32_t c : text) {
    if (c >= 0x10000) {
      out += glyphCode(0xD800 + ((c - 0x10000) >> 10)) + glyphCode(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += glyphCode(c);
    }
  }
  return out;
}

bool isWeak(hb_script_t script) { return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN; }

bool isRtlScript(hb_script_t script) {
  return script == HB_SCRIPT_ARABIC || script == HB_SCRIPT_HEBREW || script == HB_SCRIPT_SYRIAC || script == HB_SCRIPT_THAANA ||
         script == HB_SCRIPT_NKO;
}

bool isDigit(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9); }

// Bidirectional classes, simplified: right-to-left letters, other letters, digits, the rest.
enum class BidiClass { Rtl, Ltr, Number, Neutral };

std::vector<BidiClass> bidiClasses(const std::u32string& text, const std::vector<hb_script_t>& scripts) {
  std::vector<BidiClass> classes(text.size(), BidiClass::Neutral);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Digits are tested first because their script is common, so they would otherwise be neutral.
    if (isDigit(text[i])) {
      classes[i] = BidiClass::Number;
    } else if (scripts[i] == HB_SCRIPT_INHERITED) {
      // A mark goes the way of the character it sits on.
      classes[i] = i > 0 ? classes[i - 1] : BidiClass::Neutral;
    } else if (isRtlScript(scripts[i])) {
      classes[i] = BidiClass::Rtl;
    } else if (!isWeak(scripts[i])) {
      classes[i] = BidiClass::Ltr;
    }
  }
  return classes;
}

// In a right-to-left line, left-to-right text sits at level 2, not 0, so reversing everything at
// level 1 and up puts it back in reading order. For R, space, 1, 2, space, R the levels are 1 1 2
// 2 1 1: the digits follow Rtl text, and each space lies between Rtl sides.
std::vector<int> embeddingLevels(const std::vector<BidiClass>& classes) {
  const std::size_t size = classes.size();
  const auto firstStrong = std::ranges::find_if(classes, [](BidiClass c) { return c == BidiClass::Rtl || c == BidiClass::Ltr; });
  const bool rtlLine = firstStrong != classes.end() && *firstStrong == BidiClass::Rtl;
  const int ltrLevel = rtlLine ? 2 : 0;
  const BidiClass lineSide = rtlLine ? BidiClass::Rtl : BidiClass::Ltr;
  // The direction each non-neutral character pulls the neutrals next to it to.
  std::vector<BidiClass> sides(size, BidiClass::Neutral);
  std::vector<int> levels(size, rtlLine ? 1 : 0);
  // Starting from the line's side, a number before any strong character in a right-to-left line
  // counts as following Rtl text.
  BidiClass lastStrong = lineSide;
  for (std::size_t i = 0; i < size; ++i) {
    if (classes[i] == BidiClass::Rtl || classes[i] == BidiClass::Ltr) lastStrong = classes[i];
    if (classes[i] == BidiClass::Rtl || (classes[i] == BidiClass::Number && lastStrong == BidiClass::Rtl)) {
      levels[i] = classes[i] == BidiClass::Rtl ? 1 : 2;
      sides[i] = BidiClass::Rtl;
    } else if (classes[i] != BidiClass::Neutral) {
      levels[i] = ltrLevel;
      sides[i] = BidiClass::Ltr;
    }
  }
  for (std::size_t i = 0; i < size;) {
    if (classes[i] != BidiClass::Neutral) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < size && classes[j] == BidiClass::Neutral) ++j;
    const BidiClass before = i > 0 ? sides[i - 1] : lineSide;
    const BidiClass after = j < size ? sides[j] : lineSide;
    // Between two Ltr sides a neutral takes ltrLevel, which is 2 in a right-to-left line, not 0.
    const int level = before != after ? (rtlLine ? 1 : 0) : before == BidiClass::Rtl ? 1 : ltrLevel;
    std::fill(levels.begin() + static_cast<std::ptrdiff_t>(i), levels.begin() + static_cast<std::ptrdiff_t>(j), level);
    i = j;
  }
  return levels;
}

// Strong characters take their own font; the others (spaces, digits, punctuation, marks) the font
// of the character before them, else of the next strong one, while it has them.
std::vector<EmbeddedFont*> characterFonts(const std::u32string& text, const std::vector<hb_script_t>& scripts,
                                          const FontForCharacter& fontFor) {
  const std::size_t size = text.size();
  std::vector<EmbeddedFont*> fonts(size, nullptr);
  for (std::size_t i = 0; i < size; ++i)
    if (!isWeak(scripts[i])) fonts[i] = &fontFor(text[i]);
  // nextStrong[i] is the font of the first strong character at or after i. It is filled before any
  // weak character gets a font, so only strong fonts are borrowed from the right.
  std::vector<EmbeddedFont*> nextStrong(size + 1, nullptr);
  for (std::size_t i = size; i-- > 0;) nextStrong[i] = fonts[i] ? fonts[i] : nextStrong[i + 1];
  for (std::size_t i = 0; i < size; ++i) {
    if (fonts[i]) continue;
    const char32_t c = text[i];
    // Marks and undrawn characters stay with their neighbour without a coverage test; other weak
    // characters stay only where the neighbour covers them.
    const bool attached = scripts[i] == HB_SCRIPT_INHERITED || !needsGlyph(c);
    // The left neighbour comes first and may hold a font already given to a weak character, so a
    // run of spaces follows the text before it.
    for (auto* neighbour : {i > 0 ? fonts[i - 1] : nullptr, nextStrong[i + 1]}) {
      if (neighbour && (attached || neighbour->covers(c))) {
        fonts[i] = neighbour;
        break;
      }
    }
    if (!fonts[i]) fonts[i] = &fontFor(c);
  }
  return fonts;
}

struct RunSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  int level = 0;
  hb_script_t script = HB_SCRIPT_COMMON;
  EmbeddedFont* font = nullptr;
};

// Runs split where the level, the font or the (strong) script changes, in visual order.
std::vector<RunSpan> visualRuns(const std::vector<int>& levels, const std::vector<hb_script_t>& scripts,
                                const std::vector<EmbeddedFont*>& fonts) {
  std::vector<RunSpan> runs;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const bool weak = isWeak(scripts[i]);
    auto* last = runs.empty() ? nullptr : &runs.back();
    // A weak character joins the previous run when the level and font match. A strong one also
    // needs the run's script to be still common or the same as its own.
    if (last && last->level == levels[i] && last->font == fonts[i] &&
        (weak || last->script == HB_SCRIPT_COMMON || last->script == scripts[i])) {
      last->end = i + 1;
      if (!weak) last->script = scripts[i];
    } else {
      runs.push_back({.start = i, .end = i + 1, .level = levels[i], .script = weak ? HB_SCRIPT_COMMON : scripts[i], .font = fonts[i]});
    }
  }
  // Reverse every maximal sequence of runs at or above each level, highest level first.
  for (int level = 2; level >= 1; --level) {
    for (std::size_t i = 0; i < runs.size();) {
      if (runs[i].level < level) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < runs.size() && runs[j].level >= level) ++j;
      std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(i), runs.begin() + static_cast<std::ptrdiff_t>(j));
      i = j;
    }
  }
  return runs;
}

bool isWhiteSpace(char32_t c) {
  return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

}  // namespace

double LaidOutLine::widthAt(double size) const {
  double width = 0;
  // shaped.width is in font units: 1200 units in a 1000-unit em at 12 points give 14.4 points.
  for (const auto& run : runs) width += static_cast<double>(run.shaped.width) * size / run.font->unitsPerEm();
  return width;
}

LaidOutLine layOutLine(std::string_view line, const FontForCharacter& fontFor) {
  LaidOutLine laidOut{.text = codePoints(line)};
  const auto& text = laidOut.text;
  if (text.empty()) return laidOut;
  auto* unicode = hb_unicode_funcs_get_default();
  std::vector<hb_script_t> scripts(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) scripts[i] = hb_unicode_script(unicode, text[i]);
  const auto levels = embeddingLevels(bidiClasses(text, scripts));
  const auto fonts = characterFonts(text, scripts, fontFor);
  for (const auto& span : visualRuns(levels, scripts, fonts)) {
    const auto direction = span.level % 2 == 1 ? TextDirection::RightToLeft : TextDirection::LeftToRight;
    // A run of only weak characters has no script of its own and is shaped as Latin.
    const auto script = span.script == HB_SCRIPT_COMMON ? HB_SCRIPT_LATIN : span.script;
    laidOut.runs.push_back({.font = span.font,
                            .direction = direction,
                            .start = span.start,
                            .end = span.end,
                            .shaped = span.font->shapeRun(text, span.start, span.end, direction, script)});
  }
  return laidOut;
}

std::string showLine(const LaidOutLine& line, double size, const Matrix& matrix, const FontResourceName& resourceOf) {
  // A line without glyphs writes nothing, not even BT and ET.
  if (std::ranges::all_of(line.runs, [](const FontRun& run) { return run.shaped.glyphs.empty(); })) return "";
  std::string ops = "BT\n" + setTextMatrix(matrix) + "\n";
  std::string shown;
  const auto flush = [&ops, &shown] {
    if (!shown.empty()) ops += "[" + shown + "] TJ\n";
    shown.clear();
  };
  const EmbeddedFont* current = nullptr;
  double rise = 0;
  for (const auto& run : line.runs) {
    // Every run records its glyphs, so the subsets hold them all.
    const bool consistent = run.font->record(run.shaped);
    if (run.shaped.glyphs.empty()) continue;
    auto& font = *run.font;
    if (&font != current) {
      // Tf cannot appear inside a TJ array, so pending glyphs are written out first.
      flush();
      ops += resourceOf(font) + " " + pdfNumber(size) + " Tf\n";
      current = &font;
    }
    // Readers take a left-to-right run's ActualText as it is written, but lay a right-to-left
    // one's characters out as if they were glyphs in visual order and reverse them: right-to-left
    // runs rely on their glyphs' ToUnicode entries, which are stored for that reversal.
    const bool actualText = run.direction == TextDirection::LeftToRight && !(consistent && run.shaped.plain);
    if (actualText) {
      flush();
      ops += "/Span <</ActualText <" + utf16Hex(std::u32string_view(line.text).substr(run.start, run.end - run.start)) + ">>> BDC\n";
    }
    // TJ adjustments are in thousandths of the text size, so font units are scaled by 1000 /
    // unitsPerEm.
    const double toThousandths = 1000.0 / font.unitsPerEm();
    for (const auto& glyph : run.shaped.glyphs) {
      const double glyphRise = glyph.yOffset * size / font.unitsPerEm();
      if (glyphRise != rise) {
        flush();
        rise = glyphRise;
        ops += pdfNumber(rise) + " Ts\n";
      }
      // A negative TJ number moves the next glyph right, so the glyph's x offset is written
      // negated before it.
      if (glyph.xOffset != 0) shown += pdfNumber(-glyph.xOffset * toThousandths) + " ";
      shown += "<" + glyphCode(glyph.glyph) + ">";
      // After the glyph, the reader has moved by its natural advance plus the x offset; this
      // number brings the pen back to the shaped advance. In a 2048-unit em with natural 1200,
      // shaped 1100 and offset 0, it is 100 × 1000 / 2048 ≈ 48.83, pulling the next glyph left.
      const double after = (font.naturalAdvance(glyph.glyph) - glyph.advance + glyph.xOffset) * toThousandths;
      if (std::abs(after) >= 0.001) shown += " " + pdfNumber(after) + " ";
    }
    if (actualText) {
      flush();
      ops += "EMC\n";
    }
  }
  flush();
  // Text rise is text state that outlives ET, so it is reset for later text.
  if (rise != 0) ops += "0 Ts\n";
  return ops + "ET";
}

std::vector<TextLine> splitTextIntoLines(std::string_view text, const FontForCharacter& fontFor, double size, double maxWidth) {
  std::vector<TextLine> lines;
  // parts starts with one empty line, so empty text gives one empty line and each line feed adds
  // one more.
  std::vector<std::u32string> parts(1);
  for (char32_t c : util::decodeUtf8(text)) {
    if (c == util::INVALID_CODE_POINT) c = 0xFFFD;
    if (c == U'\n') {
      parts.emplace_back();
    } else {
      parts.back().push_back(c);
    }
  }
  const auto measure = [&fontFor, size](const std::u32string& line) { return layOutLine(utf8Of(line), fontFor).widthAt(size); };
  for (const auto& part : parts) {
    // A part of only white space, or an empty one, is kept whole as one line.
    if (std::ranges::all_of(part, isWhiteSpace)) {
      lines.push_back({utf8Of(part), measure(part)});
      continue;
    }
    std::u32string current;
    double currentWidth = 0;
    for (std::size_t i = 0; i < part.size();) {
      std::size_t j = i;
      const bool space = isWhiteSpace(part[i]);
      while (j < part.size() && isWhiteSpace(part[j]) == space) ++j;
      const auto segment = part.substr(i, j - i);
      const auto candidate = current + segment;
      const double width = measure(candidate);
      // Wrapping is greedy: a segment joins when the line stays within maxWidth or is empty. With
      // maxWidth 40, "aa" 20, " " 5 and "bb" 20, "aa bb" measures 45, so the lines are "aa " and
      // "bb": trailing white space stays on the line it ends.
      if (current.empty() || width <= maxWidth) {
        current = candidate;
        currentWidth = width;
      } else {
        lines.push_back({utf8Of(current), currentWidth});
        current = segment;
        currentWidth = measure(segment);
      }
      i = j;
    }
    lines.push_back({utf8Of(current), currentWidth});
  }
  return lines;
}

}  // namespace corvex::exporting
