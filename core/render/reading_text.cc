// Text items for the conversions (Word export, table extraction): cut like a reader's text layer,
// so that table cells and columns drawn on one baseline stay separate pieces.

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/render/render_state.h"

namespace corvex::render {

namespace {

// A gap wider than this many font sizes separates pieces; a narrower one of at least
// SPACE_IN_FLOW_MIN stands for a space the text does not spell out.
constexpr double SPACE_IN_FLOW_MAX = 0.6;
constexpr double SPACE_IN_FLOW_MIN = 0.102;

void appendUtf8(std::string& text, int c) {
  char buffer[8];
  const int length = fz_runetochar(buffer, c);
  text.append(buffer, static_cast<size_t>(length));
}

bool isSpace(int c) { return c == ' ' || c == 0xA0 || c == '\t'; }

struct LineFrame {
  fz_matrix toUser;
  double dx = 1;
  double dy = 0;
  double along(fz_point point) const {
    const fz_point user = fz_transform_point(point, toUser);
    return user.x * dx + user.y * dy;
  }
};

fz_point endOf(const fz_stext_char* c) { return fz_make_point((c->quad.lr.x + c->quad.ur.x) / 2, (c->quad.lr.y + c->quad.ur.y) / 2); }

std::string withoutSubsetPrefix(std::string_view name) {
  const size_t plus = name.find('+');
  return std::string(plus == 6 ? name.substr(plus + 1) : name);
}

bool isStandardFont(std::string_view name) {
  static constexpr std::string_view STANDARD[] = {"Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
                                                  "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
                                                  "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
                                                  "Symbol",      "ZapfDingbats"};
  return std::find(std::begin(STANDARD), std::end(STANDARD), name) != std::end(STANDARD);
}

// The name of font `index` of the page's font resources when it is a simple font without a
// FontDescriptor; null otherwise. No C++ object lives inside the fz_try.
const char* undescribedFontName(fz_context* ctx, pdf_obj* fonts, int index) {
  const char* name = nullptr;
  fz_var(name);
  fz_try(ctx) {
    pdf_obj* font = pdf_dict_get_val(ctx, fonts, index);
    pdf_obj* subtype = pdf_dict_get(ctx, font, PDF_NAME(Subtype));
    const bool simple = pdf_name_eq(ctx, subtype, PDF_NAME(Type1)) || pdf_name_eq(ctx, subtype, PDF_NAME(TrueType)) ||
                        pdf_name_eq(ctx, subtype, PDF_NAME(MMType1));
    if (simple && !pdf_dict_get(ctx, font, PDF_NAME(FontDescriptor))) name = pdf_to_name(ctx, pdf_dict_get(ctx, font, PDF_NAME(BaseFont)));
  }
  fz_catch(ctx) { name = nullptr; }
  return name;
}

// The simple fonts of the page's resources that have no FontDescriptor and are none of the
// standard 14, by name without a subset prefix.
std::set<std::string> undescribedFonts(fz_context* ctx, fz_page* page) {
  std::set<std::string> names;
  pdf_page* pdfPage = pdf_page_from_fz_page(ctx, page);
  if (!pdfPage) return names;
  pdf_obj* fonts = nullptr;
  int count = 0;
  fz_var(fonts);
  fz_var(count);
  fz_try(ctx) {
    fonts = pdf_dict_get(ctx, pdf_dict_get_inheritable(ctx, pdfPage->obj, PDF_NAME(Resources)), PDF_NAME(Font));
    count = pdf_dict_len(ctx, fonts);
  }
  fz_catch(ctx) { count = 0; }
  for (int i = 0; i < count; ++i) {
    const char* name = undescribedFontName(ctx, fonts, i);
    if (name && *name && !isStandardFont(withoutSubsetPrefix(name))) names.insert(withoutSubsetPrefix(name));
  }
  return names;
}

// A font the document does not embed and describes by no FontDescriptor is drawn by the rendering
// library in a stand-in font whose letters it measures with the stand-in's widths while placing
// them by the document's: every letter then leaves a gap (or an overlap) of its own after it, and
// read as they are, words fall apart ("He llo"). Such a font shows itself by the gaps inside its
// runs of letters, which for any other font are about zero. For a stand-in, the gap each letter
// leaves is learnt from the page (the smallest gap it leaves before another letter) and taken off
// before a gap is judged.
class LetterGaps {
 public:
  // `undescribed`: the names (without a subset prefix) of the page's simple fonts that have no
  // FontDescriptor and are none of the standard 14.
  LetterGaps(fz_context* ctx, std::set<std::string> undescribed) : ctx_(ctx), undescribed_(std::move(undescribed)) {}

  void learn(const fz_stext_line* line, const LineFrame& frame) {
    const fz_stext_char* previous = nullptr;
    for (const fz_stext_char* c = line->first_char; c; c = c->next) {
      if (previous && inOneRun(previous, c) && previous->size > 0) {
        const double gap = (frame.along(c->origin) - frame.along(endOf(previous))) / previous->size;
        Font& font = fonts_[previous->font];
        font.gaps.push_back(gap);
        auto [letter, added] = font.smallestAfter.try_emplace(previous->c, gap, 0);
        letter->second.first = std::min(letter->second.first, gap);
        ++letter->second.second;
      }
      previous = c;
    }
  }

  // Decides which fonts are stand-ins, once every line has been learnt.
  void settle() {
    for (auto& [font, model] : fonts_) {
      if (model.gaps.size() < MIN_SAMPLES) continue;
      auto middle = model.gaps.begin() + static_cast<std::ptrdiff_t>(model.gaps.size() / 2);
      std::nth_element(model.gaps.begin(), middle, model.gaps.end());
      model.standIn = undescribed_.count(withoutSubsetPrefix(fz_font_name(ctx_, font))) > 0 && *middle > STAND_IN_GAP;
      // A letter seen once has no smallest gap of its own: it gets the widest gap its font's
      // letters usually leave inside words.
      std::vector<double> inWords;
      for (const double gap : model.gaps)
        if (gap < SPACE_IN_FLOW_MAX) inWords.push_back(gap);
      if (inWords.empty()) continue;
      auto wide = inWords.begin() + static_cast<std::ptrdiff_t>(inWords.size() * 9 / 10);
      std::nth_element(inWords.begin(), wide, inWords.end());
      model.wideGap = std::max(0.0, *wide);
    }
  }

  // The part of the gap after `letter` that its font's stand-in makes, in user space units.
  double standInGap(const fz_stext_char* letter) const {
    const auto font = fonts_.find(letter->font);
    if (font == fonts_.end() || !font->second.standIn) return 0;
    const auto learnt = font->second.smallestAfter.find(letter->c);
    const double gap = learnt != font->second.smallestAfter.end() && learnt->second.second >= 2 ? std::max(0.0, learnt->second.first)
                                                                                                : font->second.wideGap;
    return gap * letter->size;
  }

  static bool inOneRun(const fz_stext_char* previous, const fz_stext_char* c) {
    return c->font == previous->font && c->size == previous->size && !isSpace(c->c) && !isSpace(previous->c);
  }

 private:
  static constexpr size_t MIN_SAMPLES = 8;
  static constexpr double STAND_IN_GAP = 0.03;  // font sizes; embedded fonts' letters meet

  struct Font {
    std::vector<double> gaps;                             // in font sizes
    std::map<int, std::pair<double, int>> smallestAfter;  // letter → smallest gap after it, occurrences
    bool standIn = false;
    double wideGap = 0;  // font sizes
  };
  fz_context* ctx_;
  std::set<std::string> undescribed_;
  std::map<fz_font*, Font> fonts_;
};

std::string familyOf(fz_context* ctx, fz_font* font) {
  if (fz_font_is_monospaced(ctx, font)) return "monospace";
  if (fz_font_is_serif(ctx, font)) return "serif";
  return "sans-serif";
}

// Builds the items of one line into `content`.
void readLine(fz_context* ctx, const fz_stext_line* line, const LineFrame& frame, const LetterGaps& letterGaps, PageTextContent& content) {
  const size_t firstItem = content.items.size();
  TextItem item;
  const fz_stext_char* start = nullptr;
  double originAlong = 0;
  const fz_stext_char* previous = nullptr;
  auto finish = [&](const fz_stext_char* last) {
    if (!start) return;
    item.width = std::max(0.0, frame.along(endOf(last)) - originAlong);
    item.characterOffsets.push_back(item.width);
    content.items.push_back(std::move(item));
    item = TextItem{};
    start = nullptr;
  };
  for (const fz_stext_char* c = line->first_char; c; c = c->next) {
    if (start) {
      double gap = frame.along(c->origin) - frame.along(endOf(previous));
      if (LetterGaps::inOneRun(previous, c)) gap -= letterGaps.standInGap(previous);
      const double size = start->size;
      const bool sameStyle = c->font == start->font && c->size == start->size;
      if (!sameStyle || gap > SPACE_IN_FLOW_MAX * size) {
        finish(previous);
      } else if (gap >= SPACE_IN_FLOW_MIN * size && !isSpace(c->c) && !isSpace(previous->c)) {
        item.characterOffsets.push_back(frame.along(endOf(previous)) - originAlong);
        item.str += ' ';
      }
    }
    if (!start) {
      start = c;
      const fz_point origin = fz_transform_point(c->origin, frame.toUser);
      originAlong = origin.x * frame.dx + origin.y * frame.dy;
      const double size = c->size;
      item.transform = {size * frame.dx, size * frame.dy, -size * frame.dy, size * frame.dx, origin.x, origin.y};
      item.height = size;
      item.fontName = fz_font_name(ctx, c->font);
      content.styles.try_emplace(item.fontName, TextStyle{familyOf(ctx, c->font)});
    }
    item.characterOffsets.push_back(frame.along(c->origin) - originAlong);
    appendUtf8(item.str, c->c);
    previous = c;
  }
  finish(previous);
  if (content.items.size() > firstItem) content.items.back().hasEOL = true;
}

}  // namespace

PageTextContent RenderDocument::readingTextContent(size_t pageIndex) {
  fz_context* ctx = state_->ctx;
  fz_page* page = loadPage(*state_, pageIndex);
  fz_stext_page* text = nullptr;
  fz_matrix toUser = fz_identity;
  bool failed = false;
  fz_var(text);
  fz_var(failed);
  std::set<std::string> undescribed;
  try {
    toUser = pageToUser(ctx, page);
    undescribed = undescribedFonts(ctx, page);
  } catch (...) {
    fz_drop_page(ctx, page);
    throw;
  }
  fz_try(ctx) {
    fz_stext_options options = {};
    options.flags = FZ_STEXT_PRESERVE_LIGATURES | FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_INHIBIT_SPACES;
    text = fz_new_stext_page_from_page(ctx, page, &options);
  }
  fz_always(ctx) { fz_drop_page(ctx, page); }
  fz_catch(ctx) { failed = true; }
  if (failed) throwCaught(ctx);

  const std::unique_ptr<fz_stext_page, std::function<void(fz_stext_page*)>> textHold(
      text, [ctx](fz_stext_page* dropped) { fz_drop_stext_page(ctx, dropped); });
  std::vector<std::pair<const fz_stext_line*, LineFrame>> lines;
  LetterGaps letterGaps(ctx, std::move(undescribed));
  for (fz_stext_block* block = text->first_block; block; block = block->next) {
    if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
      const fz_point dir = fz_transform_vector(line->dir, toUser);
      const double length = std::hypot(dir.x, dir.y);
      if (length == 0) continue;
      lines.emplace_back(line, LineFrame{toUser, dir.x / length, dir.y / length});
      letterGaps.learn(line, lines.back().second);
    }
  }
  letterGaps.settle();
  PageTextContent content;
  for (const auto& [line, frame] : lines) readLine(ctx, line, frame, letterGaps, content);
  return content;
}

}  // namespace corvex::render
