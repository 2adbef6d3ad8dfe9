#include "core/convert/docx/docx_layout.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "core/convert/docx/docx_styles.h"
#include "core/util/utf8.h"

namespace corvex::convert::docx {
namespace {

constexpr double SAME_LINE_FOR_ORDER = 4;     // items closer than this vertically are ordered by x
constexpr double SAME_LINE_FOR_MERGE = 3;     // a larger vertical difference starts a new piece
constexpr double MERGE_GAP = 0.3;             // in average character widths
constexpr double SAME_SIZE = 0.5;             // points
constexpr double LINE_HEIGHT = 1.2;           // font sizes
constexpr double PARAGRAPH_GAP = 1.8;         // line heights
constexpr double NEW_LINE_GAP = 0.6;          // line heights
constexpr double PARAGRAPH_SIZE_CHANGE = 2;   // points
constexpr double WORD_GAP = 0.6;              // in average character widths of the previous item
constexpr double HYPHEN_WORD_GAP = 1.5;       // times WORD_GAP's threshold
constexpr double FONT_CHANGE_OVERLAP = -0.1;  // in average character widths

bool isSpace(char32_t c) { return util::isWhitespaceCodePoint(c); }

bool isWordCharacter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool isDash(char32_t c) { return c == U'-' || c == U'\u2013' || c == U'\u2014'; }

std::u32string_view trimStart(std::u32string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  return text;
}

double averageCharacterWidth(const TextItem& item) {
  if (item.width > 0) return item.width / static_cast<double>(std::max<size_t>(1, item.text.size()));
  return 0.5 * std::max(1.0, item.fontSize);
}

FontWeightStyle weightAndStyle(const TextItem& item) {
  return weightAndStyleOf(item.realFontName.empty() ? item.fontName : item.realFontName);
}

struct FontKey {
  std::string family;
  FontWeightStyle weightStyle;
  bool operator==(const FontKey& other) const {
    return family == other.family && weightStyle.bold == other.weightStyle.bold && weightStyle.italic == other.weightStyle.italic;
  }
};

FontKey fontKeyOf(const TextItem& item) { return {fontFamilyFor(item.fontName), weightAndStyle(item)}; }

// Font key and size; the text extraction reports no colour, background or decoration, so those
// are the same for every item.
bool sameStyle(const TextItem& a, const TextItem& b) {
  return std::abs(a.fontSize - b.fontSize) <= SAME_SIZE && fontKeyOf(a) == fontKeyOf(b);
}

bool readingBefore(const TextItem& a, const TextItem& b) {
  if (a.pageIndex != b.pageIndex) return a.pageIndex < b.pageIndex;
  if (std::abs(a.y - b.y) < SAME_LINE_FOR_ORDER) return a.x < b.x;
  return a.y < b.y;
}

double horizontalGap(const TextItem& previous, const TextItem& item) { return item.x - (previous.x + previous.width); }

bool startsNewLine(const TextItem& previous, const TextItem& item) {
  const double lineHeight = LINE_HEIGHT * std::max(previous.fontSize, item.fontSize);
  return item.y - previous.y > NEW_LINE_GAP * lineHeight || previous.hasEOL;
}

// How many white-space characters follow from `at`.
size_t whiteSpaceRun(std::u32string_view text, size_t at) {
  size_t end = at;
  while (end < text.size() && isSpace(text[end])) ++end;
  return end - at;
}

// The kind of list marker at the start of `text` (leading white space already removed) and its
// length with the white space after it; nothing when there is none.
std::optional<std::pair<ParagraphType, size_t>> listMarker(std::u32string_view text) {
  // The usual bullets, and those office suites draw from Symbol and Wingdings (private-use code
  // points) or as geometric shapes.
  static constexpr std::u32string_view BULLETS = U"\u2022\u2023\u25E6\u2043\u2212\u2013\u2014-\uF0B7\uF0A7\uF0D8\u25CF\u25AA\u25A0\u25CB";
  if (!text.empty() && BULLETS.find(text.front()) != std::u32string_view::npos) {
    if (const size_t spaces = whiteSpaceRun(text, 1); spaces > 0) return std::pair{ParagraphType::bulletItem, 1 + spaces};
  }
  auto numberedAt = [&text](size_t labelEnd) -> std::optional<std::pair<ParagraphType, size_t>> {
    if (labelEnd == 0 || labelEnd >= text.size() || (text[labelEnd] != U'.' && text[labelEnd] != U')')) return std::nullopt;
    const size_t spaces = whiteSpaceRun(text, labelEnd + 1);
    if (spaces == 0) return std::nullopt;
    return std::pair{ParagraphType::numberedItem, labelEnd + 1 + spaces};
  };
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= U'0' && text[digits] <= U'9') ++digits;
  if (digits > 0) return numberedAt(digits);
  const bool letter = !text.empty() && ((text[0] >= U'a' && text[0] <= U'z') || (text[0] >= U'A' && text[0] <= U'Z'));
  if (!letter) return std::nullopt;
  if (auto single = numberedAt(1)) return single;
  size_t roman = 0;
  while (roman < text.size() && std::u32string_view(U"ivxIVX").find(text[roman]) != std::u32string_view::npos) ++roman;
  return numberedAt(roman);
}

// A line that opens with a list marker starts a list item of its own, however close it sits under
// the line before (list items are set with ordinary line spacing). The item ends where a gap
// follows, so a marker alone in its item counts as followed by white space.
bool opensListItem(const TextItem& previous, const TextItem& item) {
  if (!startsNewLine(previous, item)) return false;
  const std::u32string text = std::u32string(trimStart(item.text)) + U' ';
  return listMarker(text).has_value();
}

Run runFor(const TextItem& item, std::u32string text) {
  const FontWeightStyle weightStyle = weightAndStyle(item);
  Run run{.text = std::move(text),
          .font = fontFamilyFor(item.fontName),
          .halfPoints = std::max(1, static_cast<int>(std::floor(item.fontSize * 2 + 0.5))),
          .bold = weightStyle.bold,
          .italic = weightStyle.italic};
  if (item.annotation) {
    const AnnotationItem& annotation = *item.annotation;
    if (annotation.subtype == "Highlight") run.highlight = annotation.color ? highlightNameFor(*annotation.color) : "yellow";
    if (annotation.subtype == "Underline") run.underline = true;
    if (annotation.subtype == "StrikeOut") run.strike = true;
  }
  return run;
}

// A space between two items takes the previous item's font and size only: no weight or marking.
Run spaceRunAfter(const TextItem& previous) {
  const Run like = runFor(previous, {});
  return Run{.text = U" ", .font = like.font, .halfPoints = like.halfPoints};
}

// Whether a one-space run goes between the previous item (as written: `previousText`) and the
// current one.
bool needsSpaceBetween(const TextItem& previous, std::u32string_view previousText, const TextItem& item, std::u32string_view text) {
  if (isSpace(previousText.back()) || isSpace(text.front())) return false;
  const double gap = horizontalGap(previous, item);
  const bool gapKnown = std::isfinite(gap);
  const double previousAverage = averageCharacterWidth(previous);
  const double threshold = WORD_GAP * previousAverage;
  const bool previousEndsWithDash = isDash(previousText.back());
  const bool betweenWords = isWordCharacter(previousText.back()) && isWordCharacter(text.front());
  if (startsNewLine(previous, item)) {
    if (!previousEndsWithDash) return true;
  } else {
    const bool hyphenContext = previousText == U"-" || text == U"-" || previousEndsWithDash || isDash(text.front());
    if (hyphenContext && gapKnown && gap > HYPHEN_WORD_GAP * threshold) return true;
    if (!hyphenContext && gapKnown && gap > threshold) return true;
  }
  if ((!gapKnown || previous.width <= 0) && betweenWords) return true;
  return betweenWords && !(fontKeyOf(previous) == fontKeyOf(item)) && gap >= FONT_CHANGE_OVERLAP * previousAverage;
}

}  // namespace

void sortInReadingOrder(std::vector<TextItem>& items) {
  // A merge sort only ever compares the heads of two runs, so an order that is not transitive
  // (the "same line" tolerance) cannot take it out of bounds, as it could std::sort.
  std::vector<TextItem> buffer(items.size());
  for (size_t width = 1; width < items.size(); width *= 2) {
    for (size_t left = 0; left < items.size(); left += 2 * width) {
      const size_t middle = std::min(left + width, items.size());
      const size_t right = std::min(left + 2 * width, items.size());
      size_t i = left, j = middle, out = left;
      while (i < middle && j < right) buffer[out++] = readingBefore(items[j], items[i]) ? std::move(items[j++]) : std::move(items[i++]);
      while (i < middle) buffer[out++] = std::move(items[i++]);
      while (j < right) buffer[out++] = std::move(items[j++]);
    }
    items.swap(buffer);
  }
}

std::vector<TextItem> mergeAdjacentTextItems(std::vector<TextItem> items) {
  sortInReadingOrder(items);
  std::vector<TextItem> merged;
  merged.reserve(items.size());
  for (TextItem& item : items) {
    if (!merged.empty()) {
      TextItem& current = merged.back();
      const bool sameRun = current.pageIndex == item.pageIndex && std::abs(current.y - item.y) <= SAME_LINE_FOR_MERGE && !current.hasEOL &&
                           sameStyle(current, item);
      const double gap = horizontalGap(current, item);
      if (sameRun && std::isfinite(gap) && gap >= 0 && gap <= MERGE_GAP * averageCharacterWidth(current)) {
        current.text += item.text;
        current.width = std::max(current.width, item.x + item.width - current.x);
        current.hasEOL = item.hasEOL;
        continue;
      }
    }
    merged.push_back(std::move(item));
  }
  return merged;
}

void matchAnnotations(std::vector<TextItem>& items, std::span<const AnnotationItem> annotations) {
  std::map<int, std::vector<const AnnotationItem*>> byPage;
  for (const AnnotationItem& annotation : annotations) byPage[annotation.pageIndex].push_back(&annotation);
  for (TextItem& item : items) {
    const auto page = byPage.find(item.pageIndex);
    if (page == byPage.end()) continue;
    for (const AnnotationItem* annotation : page->second) {
      if (item.x >= annotation->x1 && item.x <= annotation->x2 && item.y >= annotation->y1 && item.y <= annotation->y2) {
        item.annotation = *annotation;
        break;
      }
    }
  }
}

std::vector<ParagraphBlock> assembleParagraphs(std::vector<TextItem> items) {
  sortInReadingOrder(items);
  std::vector<ParagraphBlock> paragraphs;
  auto startParagraph = [&paragraphs](TextItem& item) {
    const FontWeightStyle weightStyle = weightAndStyle(item);
    ParagraphBlock paragraph{.text = item.text,
                             .items = {},
                             .bold = weightStyle.bold,
                             .italic = weightStyle.italic,
                             .fontSize = item.fontSize,
                             .x = item.x,
                             .y = item.y,
                             .pageIndex = item.pageIndex};
    paragraph.items.push_back(std::move(item));
    paragraphs.push_back(std::move(paragraph));
  };
  for (TextItem& item : items) {
    if (paragraphs.empty()) {
      startParagraph(item);
      continue;
    }
    ParagraphBlock& paragraph = paragraphs.back();
    const TextItem& previous = paragraph.items.back();
    const double lineHeight = LINE_HEIGHT * std::max(previous.fontSize, item.fontSize);
    const double verticalGap = item.y - previous.y;
    if (item.pageIndex != previous.pageIndex || verticalGap > PARAGRAPH_GAP * lineHeight ||
        std::abs(item.fontSize - previous.fontSize) > PARAGRAPH_SIZE_CHANGE || opensListItem(previous, item) ||
        // Bold words inside a line stay in their paragraph; a line that turns bold (a heading
        // set at the body's size) or back starts a new one.
        (weightAndStyle(item).bold != weightAndStyle(previous).bold && startsNewLine(previous, item))) {
      startParagraph(item);
      continue;
    }
    if (startsNewLine(previous, item) || horizontalGap(previous, item) > WORD_GAP * averageCharacterWidth(previous)) paragraph.text += U' ';
    paragraph.text += item.text;
    paragraph.items.push_back(std::move(item));
  }
  return paragraphs;
}

void detectLists(std::vector<ParagraphBlock>& paragraphs) {
  for (ParagraphBlock& paragraph : paragraphs) {
    const std::u32string_view text = trimStart(paragraph.text);
    if (const auto marker = listMarker(text)) {
      paragraph.type = marker->first;
      paragraph.listPrefixText = text.substr(0, marker->second);
    }
  }
}

std::vector<Run> buildRunsForParagraph(const ParagraphBlock& paragraph) {
  std::vector<Run> runs;
  // The marker still to strip, without white space (the paragraph text may hold spaces that lie
  // between two items rather than in them).
  std::u32string_view marker = paragraph.listPrefixText;
  bool stripping = !marker.empty();
  bool dropLeadingSpace = false;
  const TextItem* previous = nullptr;
  std::u32string_view previousText;
  for (const TextItem& item : paragraph.items) {
    std::u32string_view text = item.text;
    if (stripping) {
      text = trimStart(text);
      marker = trimStart(marker);
      size_t common = 0;
      while (common < text.size() && common < marker.size() && text[common] == marker[common]) ++common;
      if (common == text.size()) {
        marker.remove_prefix(common);
        text = {};
        if (trimStart(marker).empty()) {
          stripping = false;
          dropLeadingSpace = true;
        }
      } else if (common == marker.size()) {
        text = trimStart(text.substr(common));
        stripping = false;
      } else {
        stripping = false;  // the items do not spell the marker out: leave them as they are
      }
    } else if (dropLeadingSpace) {
      text = trimStart(text);
    }
    if (text.empty()) continue;
    dropLeadingSpace = false;
    if (previous && needsSpaceBetween(*previous, previousText, item, text)) runs.push_back(spaceRunAfter(*previous));
    runs.push_back(runFor(item, std::u32string(text)));
    previous = &item;
    previousText = text;
  }
  return runs;
}

}  // namespace corvex::convert::docx
