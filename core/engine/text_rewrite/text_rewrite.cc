#include "core/engine/text_rewrite/text_rewrite.h"

#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "core/engine/content_stream/stream_plan.h"
#include "core/engine/font_codecs/font_codec.h"
#include "core/engine/font_codecs/pdf_string_syntax.h"
#include "core/engine/font_codecs/show_text_rewrite.h"
#include "core/engine/font_codecs/unicode_text.h"
#include "core/fonts/family_widths.h"
#include "core/pdf/object_pruning.h"
#include "core/pdf/pdf_document.h"
#include "core/pdf/pdf_stream.h"
#include "core/render/render_document.h"
#include "core/util/error.h"

namespace corvex::engine {
namespace {

using Text = std::u32string;

constexpr double WORD_SPLIT_PENALTY = 1000;

// ---------------------------------------------------------------- text helpers

Text toText(std::string_view utf8) {
  std::vector<char32_t> points = util::decodeUtf8(utf8);
  return Text(points.begin(), points.end());
}

std::string toUtf8(const Text& text) { return util::encodeUtf8(std::vector<char32_t>(text.begin(), text.end())); }

bool isWhitespace(char32_t c) {
  return c == U' ' || (c >= U'\t' && c <= U'\r') || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

Text normalizeText(const Text& text) {
  Text out;
  out.reserve(text.size());
  for (char32_t c : text)
    if (!isWhitespace(c)) out.push_back(c);
  return out;
}

bool isBlank(const Text& text) { return std::all_of(text.begin(), text.end(), isWhitespace); }

// A code a codec left as a control character or the replacement character: the rendering
// library may read something else there.
bool isUndecodedCharacter(char32_t c) { return ((c < 0x20 || (c >= 0x7F && c <= 0x9F)) && !isWhitespace(c)) || c == 0xFFFD; }

// Lower case for the scripts whose case mapping keeps one code point per character.
char32_t lowerCase(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 32;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x138 && c != 0x149 && c != 0x178) {
    const bool evenUpper = (c <= 0x137) || (c >= 0x14A && c <= 0x177);
    if (evenUpper ? (c % 2 == 0) : (c % 2 == 1)) return c + 1;
  }
  return c;
}

Text lowerText(const Text& text) {
  Text out = text;
  for (char32_t& c : out) c = lowerCase(c);
  return out;
}

std::string formatCount(size_t value) { return std::to_string(value); }

// ---------------------------------------------------------------- geometry

struct LineRun {
  double x = 0, y = 0, endX = 0, endY = 0, directionX = 1, directionY = 0, fontSize = 0;
};

bool onSameLine(const LineRun& left, const LineRun& right) {
  const double larger = std::max(left.fontSize, right.fontSize);
  const double baselineTolerance = std::max(1.0, 0.25 * larger);
  const double gapTolerance = std::max(1.0, 0.5 * larger);
  if (left.directionX * right.directionX + left.directionY * right.directionY < 0.98) return false;
  double sx = left.directionX + right.directionX, sy = left.directionY + right.directionY;
  const double length = std::hypot(sx, sy);
  if (length < 1e-6) {
    sx = left.directionX;
    sy = left.directionY;
  } else {
    sx /= length;
    sy /= length;
  }
  const double px = -sy, py = sx;
  const double baseline = std::abs((right.x - left.x) * px + (right.y - left.y) * py);
  const double gap = (right.x * sx + right.y * sy) - (left.endX * sx + left.endY * sy);
  return baseline <= baselineTolerance && gap >= -gapTolerance;
}

// A synthetic space between two runs of text (items or groups).
bool needsSyntheticSpace(const LineRun& previous, const Text& previousText, const LineRun& current, const Text& currentText,
                         bool otherPage) {
  if (previousText.empty() || currentText.empty()) return false;
  if (isWhitespace(previousText.back()) || isWhitespace(currentText.front())) return false;
  if (otherPage || !onSameLine(previous, current)) return true;
  const double gap = (current.x - previous.endX) * previous.directionX + (current.y - previous.endY) * previous.directionY;
  return gap > std::max(1.0, 0.2 * std::max(previous.fontSize, current.fontSize));
}

// ---------------------------------------------------------------- source text items (B)

struct SourceTextItem {
  int page = 0;
  size_t sourceIndex = 0;  // among the page's items, empty ones counted
  Text text;
  size_t start = 0, end = 0;
  std::string fontName, fontFamily;
  LineRun geometry;
  double width = 0;
};

// The non-empty items of one page. Offsets are relative to the page: only their differences
// within a page are ever used, so a page can be read without reading the pages before it.
std::vector<SourceTextItem> readPageTextItems(const render::PageTextContent& content, int page) {
  std::vector<SourceTextItem> items;
  items.reserve(content.items.size());
  size_t offset = 0;
  for (size_t index = 0; index < content.items.size(); ++index) {
    const render::TextItem& raw = content.items[index];
    if (raw.str.empty()) continue;
    SourceTextItem item;
    item.page = page;
    item.sourceIndex = index;
    item.text = toText(raw.str);
    item.fontName = raw.fontName;
    if (auto style = content.styles.find(raw.fontName); style != content.styles.end()) item.fontFamily = style->second.fontFamily;
    const auto& [a, b, c, d, e, f] = raw.transform;
    const bool hasTransform = std::any_of(raw.transform.begin(), raw.transform.end(), [](double v) { return v != 0; });
    LineRun& g = item.geometry;
    g.x = e;
    g.y = f;
    item.width = raw.width;
    g.fontSize = hasTransform ? std::max({std::hypot(a, b), std::hypot(c, d), std::abs(d)}) : std::max(0.0, raw.height);
    const double length = std::hypot(a, b);
    if (length > 1e-6) {
      g.directionX = a / length;
      g.directionY = b / length;
    }
    g.endX = g.x + g.directionX * item.width;
    g.endY = g.y + g.directionY * item.width;
    if (!items.empty() && needsSyntheticSpace(items.back().geometry, items.back().text, g, item.text, false)) ++offset;
    item.start = offset;
    item.end = offset + item.text.size();
    offset = item.end;
    items.push_back(std::move(item));
  }
  return items;
}

// ---------------------------------------------------------------- show operations (C)

struct ShowOperation {
  size_t streamPlanIndex = 0, operationIndex = 0;
  Text text;
  std::string operatorWord;
  double horizontalScale = 100, charSpacing = 0, wordSpacing = 0;
  FontCodec* fontCodec = nullptr;
};

struct DoInvocation {
  size_t parentStreamPlanIndex = 0, operationIndex = 0;
  QPDFObjectHandle xObjectDict;
  std::string name;  // with slash
};

struct PagePlanStream {
  StreamPlan plan;
  std::string formUseKey;
  std::optional<DoInvocation> parentDoInvocation;
  bool pageContents = false;
  std::string filterChain{};  // the filter names joined by " > " when there are several
};

struct PageCollection {
  int page = 0;
  std::deque<PagePlanStream> streams;  // a deque never moves a plan, whose tokens view its source
  std::vector<ShowOperation> shows;
  // False when the rendering library may read text here that the decoded operations do not
  // show: text without a codec or with undecoded codes, right-to-left codecs, optional content,
  // annotations with appearances, patterns.
  bool decodingTrusted = true;
  bool rightToLeft = false;  // some text is shown with a right-to-left codec
};

struct TextState {
  double horizontalScale = 100, charSpacing = 0, wordSpacing = 0;
  FontCodec* codec = nullptr;
};

std::optional<double> firstNumber(const ContentStreamOperation& operation) {
  for (const Token& token : operation.operands)
    if (token.kind == TokenKind::Number) return token.number();
  return std::nullopt;
}

std::string joinFilterNames(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += " > ";
    joined += name.starts_with('/') ? name.substr(1) : name;
  }
  return joined;
}

class PageCollector {
 public:
  PageCollector(QPDF& qpdf, PageCollection& collection, FontCodecCache& codecs, std::map<std::string, int>& useCounts)
      : qpdf_(qpdf), out_(collection), codecs_(codecs), useCounts_(useCounts) {}

  void collect(QPDFObjectHandle page) {
    QPDFObjectHandle resources = page.getKey("/Resources");
    if (resources.isDictionary() && resources.hasKey("/Pattern")) out_.decodingTrusted = false;
    QPDFObjectHandle annotations = page.getKey("/Annots");
    if (annotations.isArray()) {
      for (QPDFObjectHandle annotation : annotations.aitems())
        if (annotation.isDictionary() && annotation.hasKey("/AP")) out_.decodingTrusted = false;
    }
    // One text state and one q/Q stack run through all Contents streams: a producer may set the
    // font in one stream and show text with it in the next.
    TextState state;
    std::vector<TextState> stack;
    for (StreamEntry& entry : pageContentStreamEntries(page)) {
      const size_t index = addPlan(std::move(entry), "", std::nullopt, true);
      walk(index, resources, state, stack);
    }
  }

 private:
  size_t addPlan(StreamEntry entry, std::string formUseKey, std::optional<DoInvocation> parent, bool pageContents) {
    std::vector<std::string> filters = pdf::extractPdfStreamFilterNames(entry.stream);
    const size_t index = out_.streams.size();
    out_.streams.emplace_back(buildStreamPlan(std::move(entry)), std::move(formUseKey), std::move(parent), pageContents,
                              filters.size() > 1 ? joinFilterNames(filters) : std::string());
    return index;
  }

  void walk(size_t planIndex, QPDFObjectHandle resources, TextState& state, std::vector<TextState>& stack) {
    const size_t operationCount = out_.streams[planIndex].plan.parsed.operations.size();
    for (size_t i = 0; i < operationCount; ++i) {
      const ContentStreamOperation& operation = out_.streams[planIndex].plan.parsed.operations[i];
      const std::string_view op = operation.operatorWord;
      if (op == "q") {
        stack.push_back(state);
      } else if (op == "Q") {
        if (!stack.empty()) {
          state = stack.back();
          stack.pop_back();
        }
      } else if (op == "Tz" || op == "Tc" || op == "Tw") {
        if (auto value = firstNumber(operation))
          (op == "Tz" ? state.horizontalScale : op == "Tc" ? state.charSpacing : state.wordSpacing) = *value;
      } else if (op == "Tf") {
        auto name = getFontResourceNameFromTf(operation);
        state.codec = name && resources.isDictionary() ? resolveFontTextCodec(qpdf_, resources, *name, codecs_) : nullptr;
      } else if (isTextShowingOperator(op)) {
        if (op == "\"") {
          std::vector<double> numbers;
          for (const Token& token : operation.operands)
            if (token.kind == TokenKind::Number) numbers.push_back(token.number());
          if (numbers.size() >= 2) {
            state.wordSpacing = numbers[0];
            state.charSpacing = numbers[1];
          }
        }
        auto shown = extractTextShownByOperationWithFontCodec(operation, state.codec);
        Text text = toText(shown.value_or(""));
        if (state.codec && state.codec->rtlLogicalOrder()) out_.rightToLeft = true;
        if (!state.codec || out_.rightToLeft || std::any_of(text.begin(), text.end(), isUndecodedCharacter)) out_.decodingTrusted = false;
        out_.shows.push_back(ShowOperation{.streamPlanIndex = planIndex,
                                           .operationIndex = i,
                                           .text = std::move(text),
                                           .operatorWord = std::string(op),
                                           .horizontalScale = state.horizontalScale,
                                           .charSpacing = state.charSpacing,
                                           .wordSpacing = state.wordSpacing,
                                           .fontCodec = state.codec});
      } else if (op == "Do") {
        enterForm(planIndex, i, resources, state);
      } else if (op == "BDC" && !operation.operands.empty() && operation.operands.front().kind == TokenKind::Name &&
                 operation.operands.front().value() == "OC") {
        out_.decodingTrusted = false;
      }
    }
  }

  void enterForm(size_t planIndex, size_t operationIndex, QPDFObjectHandle resources, const TextState& state) {
    const ContentStreamOperation& operation = out_.streams[planIndex].plan.parsed.operations[operationIndex];
    const Token* nameToken = nullptr;
    for (const Token& token : operation.operands)
      if (token.kind == TokenKind::Name) nameToken = &token;
    if (!nameToken || !resources.isDictionary()) return;
    QPDFObjectHandle xObjects = resources.getKey("/XObject");
    if (!xObjects.isDictionary()) return;
    const std::string name = "/" + std::string(nameToken->value());
    if (!xObjects.hasKey(name)) return;
    QPDFObjectHandle form = xObjects.getKey(name);
    if (!form.isStream() || !form.getDict().getKey("/Subtype").isNameAndEquals("/Form")) return;
    if (form.getDict().hasKey("/OC")) out_.decodingTrusted = false;
    std::string key;
    if (form.isIndirect()) {
      key = std::to_string(form.getObjectID()) + ":" + std::to_string(form.getGeneration());
    } else {
      key = "direct-form:" + std::to_string(out_.page) + ":" + std::to_string(planIndex) + ":" + std::string(nameToken->value());
    }
    ++useCounts_[key];
    if (active_.contains(key)) throw Error("zid-oroz text rewrite encountered a cyclic Form XObject reference " + name + ".");
    StreamEntry entry;
    entry.streamIndex = out_.streams.size();
    entry.stream = form;
    if (form.isIndirect()) entry.ref = form.getObjGen();
    entry.container = StreamContainer{.kind = StreamContainerKind::XObject, .holder = xObjects, .slot = 0, .name = name};
    const size_t index = addPlan(
        std::move(entry), key,
        DoInvocation{.parentStreamPlanIndex = planIndex, .operationIndex = operationIndex, .xObjectDict = xObjects, .name = name}, false);
    QPDFObjectHandle formResources = form.getDict().getKey("/Resources");
    active_.insert(key);
    // A form starts from the state at its Do, with a stack of its own.
    TextState formState = state;
    std::vector<TextState> formStack;
    walk(index, formResources.isDictionary() ? formResources : resources, formState, formStack);
    active_.erase(key);
  }

  QPDF& qpdf_;
  PageCollection& out_;
  FontCodecCache& codecs_;
  std::map<std::string, int>& useCounts_;
  std::set<std::string> active_;
};

// ---------------------------------------------------------------- alignment (D)

struct GroupGrowth {
  bool ok = false;
  size_t showCount = 0, itemCount = 0;
  bool unverified = false;
  bool rightToLeft = false;
  Text logicalText;
  std::string reason;
};

// Grows in time linear in the group's text: the normalised texts are extended as operations and
// items are taken, and a left-to-right comparison resumes where the last one stopped. Only a
// right-to-left candidate (every codec right-to-left) is compared afresh at each step.
GroupGrowth tryAlignTextGroup(const std::vector<ShowOperation>& shows, const std::vector<SourceTextItem>& items, size_t s, size_t i) {
  GroupGrowth growth;
  Text showText, itemText;
  Text ns, ni;  // normalised; the show text in stream order
  bool rtlCodecs = true;
  size_t verified = 0;  // leading characters of ns and ni known to agree
  auto appendNormalized = [](Text& to, const Text& from) {
    for (char32_t c : from)
      if (!isWhitespace(c)) to.push_back(c);
  };
  auto takeShow = [&] {
    const ShowOperation& show = shows[s + growth.showCount++];
    showText += show.text;
    appendNormalized(ns, show.text);
    rtlCodecs = rtlCodecs && show.fontCodec && show.fontCodec->rtlLogicalOrder();
  };
  auto takeItem = [&] {
    const Text& text = items[i + growth.itemCount++].text;
    itemText += text;
    appendNormalized(ni, text);
  };
  auto logicalText = [&](bool rtl) { return rtl ? Text(showText.rbegin(), showText.rend()) : showText; };
  takeShow();
  takeItem();
  while (true) {
    const bool rtl = rtlCodecs && isPredominantlyRtlText(toUtf8(showText));
    bool fits = false, equal = false;
    if (rtl) {
      const Text logical(ns.rbegin(), ns.rend());
      const Text& shorter = logical.size() <= ni.size() ? logical : ni;
      const Text& longer = logical.size() <= ni.size() ? ni : logical;
      fits = longer.ends_with(shorter);
      equal = logical == ni;
    } else {
      const size_t limit = std::min(ns.size(), ni.size());
      while (verified < limit && ns[verified] == ni[verified]) ++verified;
      fits = verified == limit;
      equal = fits && ns.size() == ni.size();
    }
    if (equal && (!showText.empty() || !itemText.empty())) {
      growth.ok = true;
      growth.rightToLeft = rtl;
      growth.logicalText = logicalText(rtl);
      return growth;
    }
    if (fits) {
      if (ns.size() <= ni.size() && s + growth.showCount < shows.size()) {
        takeShow();
        continue;
      }
      if (ns.size() > ni.size() && i + growth.itemCount < items.size()) {
        takeItem();
        continue;
      }
    }
    if (growth.showCount == 1 && growth.itemCount == 1) {
      const bool singleCharacters = ns.size() == 1 && ni.size() == 1 && showText.size() == 1 && itemText.size() == 1;
      if (singleCharacters || (!isBlank(itemText) && isSuspiciousUndecodedShowText(toUtf8(showText)))) {
        growth.ok = true;
        growth.unverified = true;
        growth.rightToLeft = rtl;
        growth.logicalText = logicalText(rtl);
        return growth;
      }
    }
    growth.reason = "zid-oroz text rewrite could not align text near show op " + formatCount(s + 1) + " (\"" + toUtf8(showText) +
                    "\") and text item " + formatCount(i + 1) + " (\"" + toUtf8(itemText) + "\").";
    return growth;
  }
}

struct AlignedGroup {
  std::vector<size_t> showOperations;  // indexes into the page's shows
  std::vector<size_t> textItemIndexes;
  Text text;
  bool unverifiedText = false;
  bool rightToLeft = false;
  size_t start = 0, end = 0;
  LineRun geometry;
  double width = 0;
  std::string fontFamily, fontName;
  double horizontalScale = 100, charSpacing = 0, wordSpacing = 0;
  // Measured width ÷ modelled width; worked out when the group is first measured, as only
  // groups that change are.
  mutable std::optional<double> calibration;
};

struct PageAlignment {
  bool ok = false;
  std::vector<AlignedGroup> groups;
  std::vector<size_t> skippedShows, skippedItems;
  std::string firstFailure;
  bool resynchronised = false;
};

AlignedGroup makeGroup(const GroupGrowth& growth, size_t s, size_t i, const std::vector<SourceTextItem>& items) {
  AlignedGroup group;
  for (size_t k = 0; k < growth.showCount; ++k) group.showOperations.push_back(s + k);
  for (size_t k = 0; k < growth.itemCount; ++k) group.textItemIndexes.push_back(i + k);
  group.text = growth.logicalText;
  group.unverifiedText = growth.unverified;
  group.rightToLeft = growth.rightToLeft;
  const SourceTextItem& first = items[i];
  const SourceTextItem& last = items[i + growth.itemCount - 1];
  group.geometry = first.geometry;
  group.geometry.endX = last.geometry.endX;
  group.geometry.endY = last.geometry.endY;
  for (size_t k = 0; k < growth.itemCount; ++k) group.geometry.fontSize = std::max(group.geometry.fontSize, items[i + k].geometry.fontSize);
  group.width = std::max(0.0, (last.geometry.endX - first.geometry.x) * first.geometry.directionX +
                                  (last.geometry.endY - first.geometry.y) * first.geometry.directionY);
  group.fontFamily = first.fontFamily;
  group.fontName = first.fontName;
  return group;
}

size_t nonWhitespaceCount(const Text& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char32_t c) { return !isWhitespace(c); }));
}

PageAlignment alignTextShowOperationsToItems(const std::vector<ShowOperation>& shows, const std::vector<SourceTextItem>& items) {
  PageAlignment alignment;
  size_t s = 0, i = 0;
  while (s < shows.size() && i < items.size()) {
    GroupGrowth growth = tryAlignTextGroup(shows, items, s, i);
    if (growth.ok) {
      alignment.groups.push_back(makeGroup(growth, s, i, items));
      s += growth.showCount;
      i += growth.itemCount;
      continue;
    }
    if (alignment.firstFailure.empty()) alignment.firstFailure = growth.reason;
    bool found = false;
    for (size_t distance = 1; distance <= 24 && !found; ++distance) {
      for (size_t skipShows = 0; skipShows <= std::min<size_t>(distance, 12) && !found; ++skipShows) {
        const size_t skipItems = distance - skipShows;
        if (skipItems > 12) continue;
        const size_t ns = s + skipShows, ni = i + skipItems;
        if (ns >= shows.size() || ni >= items.size()) continue;
        GroupGrowth candidate = tryAlignTextGroup(shows, items, ns, ni);
        if (!candidate.ok || candidate.unverified) continue;
        Text itemText;
        for (size_t k = 0; k < candidate.itemCount; ++k) itemText += items[ni + k].text;
        if (nonWhitespaceCount(itemText) < 4) continue;
        const size_t after = ns + candidate.showCount, afterItem = ni + candidate.itemCount;
        if (after < shows.size() && afterItem < items.size() && !tryAlignTextGroup(shows, items, after, afterItem).ok) continue;
        for (size_t k = s; k < ns; ++k) alignment.skippedShows.push_back(k);
        for (size_t k = i; k < ni; ++k) alignment.skippedItems.push_back(k);
        s = ns;
        i = ni;
        found = true;
      }
    }
    if (!found) return alignment;
  }
  size_t showEnd = shows.size(), itemEnd = items.size();
  while (showEnd > s && isBlank(shows[showEnd - 1].text)) --showEnd;
  while (itemEnd > i && isBlank(items[itemEnd - 1].text)) --itemEnd;
  if (showEnd > s || itemEnd > i) {
    const std::string exhausted = "zid-oroz text rewrite exhausted alignment early: matched " + formatCount(s) + "/" +
                                  formatCount(shows.size()) + " show operations and " + formatCount(i) + "/" + formatCount(items.size()) +
                                  " text items.";
    if (alignment.firstFailure.empty()) alignment.firstFailure = exhausted;
    if (showEnd - s > 12 || itemEnd - i > 12) return alignment;
    for (size_t k = s; k < showEnd; ++k) alignment.skippedShows.push_back(k);
    for (size_t k = i; k < itemEnd; ++k) alignment.skippedItems.push_back(k);
  }
  alignment.ok = true;
  alignment.resynchronised = !alignment.skippedShows.empty() || !alignment.skippedItems.empty();
  return alignment;
}

// ---------------------------------------------------------------- width model (I)

struct MeasurementProfile {
  double horizontalScale = 100, charSpacing = 0, wordSpacing = 0, calibration = 1;
};

// Widths come from the document's own font: the codec's advance widths (the font's width tables,
// or its embedded program read with FreeType). A font without them is measured in the editor's
// font file for the family its text style reports (when the run was given font files); without
// either the caller falls back to average widths.
class MeasureContext {
 public:
  explicit MeasureContext(const fonts::FontFileReader& fontFiles) {
    if (fontFiles) families_.emplace(fontFiles);
  }

  std::optional<double> measure(FontCodec* codec, double fontSize, const std::string& family, const Text& text) {
    if (text.empty()) return std::nullopt;
    if (auto width = measureInDocumentFont(codec, fontSize, text)) return width;
    if (!families_ || family.empty()) return std::nullopt;
    const auto width = families_->measure(family, std::max(fontSize, 1.0), toUtf8(text));
    return width && *width > 0 ? width : std::nullopt;
  }

 private:
  std::optional<double> measureInDocumentFont(FontCodec* codec, double fontSize, const Text& text) {
    if (!codec) return std::nullopt;
    auto key = std::make_tuple(codec, fontSize, text);
    if (auto found = cache_.find(key); found != cache_.end()) return found->second;
    const std::string utf8 = toUtf8(text);
    if (codec->explainEncodingFailure(utf8)) return std::nullopt;
    auto bytes = codec->encodeText(utf8);
    if (!bytes) return std::nullopt;
    double thousandths = 0;
    for (const CodeSegment& segment : codec->segmentBytes(*bytes)) {
      if (!segment.advanceWidth) return std::nullopt;
      thousandths += *segment.advanceWidth;
    }
    const double width = thousandths / 1000 * std::max(fontSize, 1.0);
    if (!(width > 0)) return std::nullopt;
    cache_.emplace(std::move(key), width);
    return width;
  }

  std::map<std::tuple<FontCodec*, double, Text>, double> cache_;
  std::optional<fonts::FamilyWidths> families_{};
};

struct WidthFont {
  FontCodec* codec = nullptr;
  double fontSize = 0;
  std::string family{};  // as the text style reports it
};

// A glyph width with the text state's spacing and horizontal scale applied.
double spacedWidth(double glyphs, const MeasurementProfile& profile, const Text& text) {
  const double spaces = static_cast<double>(std::count(text.begin(), text.end(), U' '));
  double width = glyphs + std::max(0.0, static_cast<double>(text.size()) - 1) * profile.charSpacing + spaces * profile.wordSpacing;
  const double scale = std::isfinite(profile.horizontalScale) ? profile.horizontalScale / 100 : 1;
  return std::max(0.0, width * scale);
}

double uncalibratedWidth(MeasureContext& context, const WidthFont& font, const MeasurementProfile& profile, const Text& text,
                         double fallbackAverage) {
  if (text.empty()) return 0;
  const double glyphs =
      context.measure(font.codec, font.fontSize, font.family, text).value_or(fallbackAverage * static_cast<double>(text.size()));
  return spacedWidth(glyphs, profile, text);
}

double calibratedWidth(MeasureContext& context, const WidthFont& font, const MeasurementProfile& profile, const Text& text,
                       double fallbackAverage) {
  return std::max(0.0, uncalibratedWidth(context, font, profile, text, fallbackAverage) * profile.calibration);
}

// ---------------------------------------------------------------- the run

struct Occurrence {
  size_t queryIndex = 0;
  int occurrence = 0;
  size_t pageIndex = 0;  // into the run's pages
  size_t start = 0, end = 0;
  struct Span {
    size_t groupIndex, localStart, localEnd;
  };
  std::vector<Span> spans;
};

struct Mutation {
  size_t start = 0, end = 0;  // in the group's text
  Text replacement;
  double positionShift = 0;
  double widthDelta = 0;
};

struct PageRun {
  PageCollection collection;
  std::vector<SourceTextItem> items;
  PageAlignment alignment;
  bool aligned = false;  // takes part in matching
  Text pageText;
  std::map<size_t, std::vector<Mutation>> mutations;  // by group index
  std::map<size_t, double> carryOver;                 // by group index
};

WidthFont fontOf(const AlignedGroup& group, const PageCollection& collection) {
  return {
      .codec = collection.shows[group.showOperations.front()].fontCodec, .fontSize = group.geometry.fontSize, .family = group.fontFamily};
}

// The advance of the codes that draw [start, end) of a group's text, in thousandths of an em,
// with the TJ numbers between those codes when `withNumbers` (a TJ's word spaces and kerning);
// nothing unless every code has a known width in the group's font. Existing text is measured by
// its own codes, so measuring it never asks a codec to extend its font.
std::optional<double> shownThousandths(const PageRun& page, const AlignedGroup& group, size_t start, size_t end, bool withNumbers) {
  if (group.rightToLeft) return std::nullopt;
  FontCodec* codec = page.collection.shows[group.showOperations.front()].fontCodec;
  if (!codec) return std::nullopt;
  double thousandths = 0;
  size_t offset = 0;
  for (size_t show : group.showOperations) {
    const ShowOperation& operation = page.collection.shows[show];
    const size_t from = offset;
    offset += operation.text.size();
    if (offset <= start || from >= end) continue;
    if (operation.fontCodec != codec) return std::nullopt;
    const ContentStreamOperation& parsed =
        page.collection.streams[operation.streamPlanIndex].plan.parsed.operations[operation.operationIndex];
    auto codes = shownCodes(parsed, codec, operation.text);
    if (!codes) return std::nullopt;
    size_t next = 0;
    for (size_t t = 0; t < parsed.operands.size(); ++t) {
      const Token& token = parsed.operands[t];
      if (withNumbers && token.kind == TokenKind::Number && parsed.operatorWord == "TJ" && next > 0 && next < codes->size()) {
        const size_t at = from + (*codes)[next].first;  // between two codes
        if (at > start && at < end) thousandths -= token.number();
      }
      for (; next < codes->size() && (*codes)[next].operand == t; ++next) {
        const ShownCode& code = (*codes)[next];
        if (from + code.last <= start || from + code.first >= end) continue;
        if (!code.segment.advanceWidth) return std::nullopt;
        thousandths += *code.segment.advanceWidth;
      }
    }
  }
  return thousandths;
}

// The width of a group's own text from its codes' advance widths and TJ numbers.
std::optional<double> shownGlyphWidth(const PageRun& page, const AlignedGroup& group) {
  const auto thousandths = shownThousandths(page, group, 0, group.text.size(), true);
  if (!thousandths) return std::nullopt;
  const double width = *thousandths / 1000 * std::max(group.geometry.fontSize, 1.0);
  if (!(width > 0)) return std::nullopt;
  return width;
}

// The group's text state, uncalibrated.
MeasurementProfile stateOf(const AlignedGroup& group) {
  return {.horizontalScale = group.horizontalScale, .charSpacing = group.charSpacing, .wordSpacing = group.wordSpacing, .calibration = 1};
}

MeasurementProfile profileOf(const PageRun& page, const AlignedGroup& group, MeasureContext& context) {
  MeasurementProfile profile = stateOf(group);
  if (!group.calibration) {
    double calibration = 1;
    if (!group.text.empty()) {
      const auto shown = shownGlyphWidth(page, group);
      const double modelled = shown ? spacedWidth(*shown, profile, group.text)
                                    : uncalibratedWidth(context, fontOf(group, page.collection), profile, group.text,
                                                        group.width / static_cast<double>(group.text.size()));
      if (group.width > 0 && modelled > 0) calibration = group.width / modelled;
    }
    group.calibration = calibration;
  }
  profile.calibration = *group.calibration;
  return profile;
}

void layOutPageText(PageRun& page) {
  page.pageText.clear();
  const AlignedGroup* previous = nullptr;
  for (AlignedGroup& group : page.alignment.groups) {
    if (previous && needsSyntheticSpace(previous->geometry, previous->text, group.geometry, group.text, false))
      page.pageText.push_back(U' ');
    group.start = page.pageText.size();
    page.pageText += group.text;
    group.end = page.pageText.size();
    const ShowOperation& first = page.collection.shows[group.showOperations.front()];
    group.horizontalScale = first.horizontalScale;
    group.charSpacing = first.charSpacing;
    group.wordSpacing = first.wordSpacing;
    previous = &group;
  }
}

Text itemPageText(const std::vector<SourceTextItem>& items) {
  Text text;
  for (size_t k = 0; k < items.size(); ++k) {
    if (k > 0) text.append(items[k].start - items[k - 1].end, U' ');
    text += items[k].text;
  }
  return text;
}

// A literal search in time linear in the text and the pattern (Knuth–Morris–Pratt), so a
// pattern that nearly matches everywhere costs no more than one that never does.
class LiteralSearch {
 public:
  explicit LiteralSearch(const Text& pattern) : pattern_(pattern), failure_(pattern_.size(), 0) {
    for (size_t k = 1, matched = 0; k < pattern_.size(); ++k) {
      while (matched > 0 && pattern_[k] != pattern_[matched]) matched = failure_[matched - 1];
      if (pattern_[k] == pattern_[matched]) ++matched;
      failure_[k] = matched;
    }
  }

  const Text& pattern() const { return pattern_; }

  // Every non-overlapping match, left to right, as [start, end); none for an empty pattern.
  std::vector<std::pair<size_t, size_t>> matches(const Text& text) const {
    std::vector<std::pair<size_t, size_t>> found;
    scan(text, [&](size_t start, size_t end) {
      found.emplace_back(start, end);
      return true;
    });
    return found;
  }

  bool occursIn(const Text& text) const {
    bool found = false;
    scan(text, [&](size_t, size_t) { return !(found = true); });
    return found;
  }

  // Feeds one character of a text read piece by piece; `matched` (0 at the start) carries the
  // state. True when a match ends at this character.
  bool feed(char32_t c, size_t& matched) const {
    if (pattern_.empty()) return false;
    while (matched > 0 && c != pattern_[matched]) matched = failure_[matched - 1];
    if (c == pattern_[matched]) ++matched;
    if (matched < pattern_.size()) return false;
    matched = 0;  // the next match starts after this one
    return true;
  }

 private:
  template <typename OnMatch>
  void scan(const Text& text, const OnMatch& onMatch) const {
    for (size_t k = 0, matched = 0; k < text.size(); ++k)
      if (feed(text[k], matched) && !onMatch(k + 1 - pattern_.size(), k + 1)) return;
  }

  Text pattern_;
  std::vector<size_t> failure_;
};

std::string matchPrefix(const TextMatchRequest& request, int occurrence) {
  return "Match \"" + request.text + "\" occurrence " + std::to_string(occurrence);
}

std::string formatOperand(double value) {
  if (!std::isfinite(value) || std::abs(value) < 1e-6) return "0";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6f", value);
  std::string text = buffer;
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (text == "-0" || text.empty()) return "0";
  return text;
}

struct Linear {
  double a = 1, b = 0, c = 0, d = 1;
};

Linear multiply(const Linear& m, const Linear& n) {
  return {m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d, m.c * n.a + m.d * n.c, m.c * n.b + m.d * n.d};
}

// Maps a page-space row vector back through `m`; nothing when m is singular.
std::optional<std::pair<double, double>> inverseMap(const Linear& m, double vx, double vy) {
  const double det = m.a * m.d - m.b * m.c;
  if (!std::isfinite(det) || std::abs(det) < 1e-9) return std::nullopt;
  return std::make_pair((vx * m.d - vy * m.c) / det, (-vx * m.b + vy * m.a) / det);
}

class TextRewriteRun {
 public:
  TextRewriteRun(std::span<const uint8_t> input, const std::vector<TextMatchRequest>& requests, const TextRewriteEnvironment& environment)
      : input_(input), requests_(requests), environment_(environment), measure_(environment.fontFiles) {}

  TextRewriteResult run() {
    document_ = pdf::loadPdfDocument(input_);
    QPDF& qpdf = *document_.qpdf;
    QPDFObjectHandle acroForm = qpdf.getRoot().getKey("/AcroForm");
    if (acroForm.isDictionary() && acroForm.hasKey("/XFA")) throw Error("XFA/hybrid forms are not supported by zid-oroz text rewrite yet.");
    for (const TextMatchRequest& request : requests_) {
      const Text query = lowerText(toText(request.text));
      queries_.emplace_back(query);
      normalizedQueries_.emplace_back(normalizeText(query));
      replacements_.push_back(toText(request.replacement));
    }
    collectAndAlign();
    findOccurrences();
    for (const Occurrence& occurrence : occurrences_) planOccurrence(occurrence);
    for (PageRun& page : pages_) applyPage(page);
    if (!reasons_.empty()) throw Error(reasons_.front());

    bool changed = false;
    for (PageRun& page : pages_) {
      for (size_t k = page.collection.streams.size(); k-- > 0;) {
        PagePlanStream& stream = page.collection.streams[k];
        if (stream.plan.edits.operationReplacements.empty()) continue;
        if (!stream.formUseKey.empty() && useCounts_[stream.formUseKey] > 1) detachForm(page, k);
      }
      for (size_t k = 0; k < page.collection.streams.size(); ++k) {
        PagePlanStream& stream = page.collection.streams[k];
        if (stream.plan.edits.operationReplacements.empty() || !writeBackStreamPlan(qpdf, stream.plan)) continue;
        changed = true;
        // Only a stream written back changes its filters: the others are left as stored.
        if (!stream.filterChain.empty())
          warnings_.push_back("Page " + formatCount(page.collection.page) + " stream " + formatCount(k + 1) + " uses filter chain " +
                              stream.filterChain + "; zid-oroz text rewrite will rewrite it as FlateDecode.");
      }
    }
    TextRewriteResult result;
    result.warnings = std::move(warnings_);
    if (!changed) {
      result.bytes.assign(input_.begin(), input_.end());
      return result;
    }
    pdf::pruneUnreachablePdfObjects(qpdf);
    result.bytes = pdf::saveZidOrozDocument(document_, {.useObjectStreams = false});
    return result;
  }

 private:
  bool pageHasRequestedText(const PageRun& page) const {
    const Text text = lowerText(itemPageText(page.items));
    return std::any_of(queries_.begin(), queries_.end(), [&](const LiteralSearch& query) { return query.occursIn(text); });
  }

  // Whether the page's decoded operations could hold a match: the page text is the aligned
  // operations' text with spaces added between groups, so a match in it is, whitespace removed,
  // also in the operations' text. Right-to-left groups are reversed, so their pages always can.
  bool operationsMayHoldRequestedText(const PageCollection& collection) const {
    if (collection.rightToLeft) return true;
    if (std::any_of(normalizedQueries_.begin(), normalizedQueries_.end(), [](const LiteralSearch& q) { return q.pattern().empty(); }))
      return true;
    std::vector<size_t> matched(normalizedQueries_.size(), 0);
    for (const ShowOperation& show : collection.shows) {
      for (char32_t c : show.text) {
        if (isWhitespace(c)) continue;
        const char32_t lower = lowerCase(c);
        for (size_t q = 0; q < normalizedQueries_.size(); ++q)
          if (normalizedQueries_[q].feed(lower, matched[q])) return true;
      }
    }
    return false;
  }

  bool itemsSupplied(size_t pageIndex) const { return environment_.textItems != nullptr || environment_.pageTextItems.contains(pageIndex); }

  void readItems(PageRun& page, size_t pageIndex) {
    if (const auto supplied = environment_.pageTextItems.find(pageIndex); supplied != environment_.pageTextItems.end()) {
      page.items = readPageTextItems(supplied->second, page.collection.page);
      return;
    }
    render::TextItemSource* source = environment_.textItems;
    if (!source) {
      if (!renderDocument_) renderDocument_ = render::openRenderDocument(input_);
      source = renderDocument_.get();
    }
    if (pageIndex < source->pageCount()) page.items = readPageTextItems(source->pageTextContent(pageIndex), page.collection.page);
  }

  // A page takes part only when it can hold a match or may be refused for requested text its
  // items show. Items supplied by the editor are at hand and say so exactly; the rendering
  // library's are costly to read, so they are read only where the decoded operations could hold
  // a match or may not show what the library reads.
  bool needsAlignment(PageRun& page, size_t pageIndex) {
    if (operationsMayHoldRequestedText(page.collection)) {
      readItems(page, pageIndex);
      return true;
    }
    if (itemsSupplied(pageIndex)) {
      readItems(page, pageIndex);
      return pageHasRequestedText(page);
    }
    if (page.collection.decodingTrusted) return false;
    readItems(page, pageIndex);
    return true;
  }

  void collectAndAlign() {
    std::vector<QPDFPageObjectHelper> pageObjects = QPDFPageDocumentHelper(*document_.qpdf).getAllPages();
    pages_.resize(pageObjects.size());
    for (size_t p = 0; p < pages_.size(); ++p) {
      PageRun& page = pages_[p];
      page.collection.page = static_cast<int>(p + 1);
      try {
        PageCollector collector(*document_.qpdf, page.collection, codecs_, useCounts_);
        collector.collect(pageObjects[p].getObjectHandle());
      } catch (const std::exception& e) {
        reasons_.push_back("Page " + std::to_string(p + 1) + " is unsupported: " + e.what());
        continue;
      }
      if (!needsAlignment(page, p)) {
        // Nothing on this page changes: its plans are not needed any more, and their memory
        // serves the next page.
        page.collection.streams.clear();
        page.collection.shows.clear();
        continue;
      }
      if (page.items.empty() && page.collection.shows.empty()) continue;
      page.alignment = alignTextShowOperationsToItems(page.collection.shows, page.items);
      const bool requested = pageHasRequestedText(page);
      if (!page.alignment.ok) {
        if (requested) reasons_.push_back("Page " + std::to_string(p + 1) + " is unsupported: " + page.alignment.firstFailure);
        continue;
      }
      if (page.alignment.resynchronised && !requested) continue;
      layOutPageText(page);
      if (page.alignment.resynchronised) {
        if (auto safety = resyncSafetyReason(page)) {
          reasons_.push_back("Page " + std::to_string(p + 1) + " is unsupported: " + page.alignment.firstFailure + " (" + *safety + ")");
          continue;
        }
        warnings_.push_back("Page " + std::to_string(p + 1) + ": zid-oroz text rewrite skipped " +
                            formatCount(page.alignment.skippedShows.size()) + " show operation(s) and " +
                            formatCount(page.alignment.skippedItems.size()) +
                            " text item(s) that could not be aligned and contain no requested text.");
      }
      page.aligned = true;
    }
  }

  std::optional<std::string> resyncSafetyReason(const PageRun& page) const {
    const Text itemText = lowerText(itemPageText(page.items));
    const size_t base = page.items.empty() ? 0 : page.items.front().start;
    const Text pageText = lowerText(page.pageText);
    for (size_t q = 0; q < requests_.size(); ++q) {
      if (queries_[q].pattern().empty()) continue;
      auto itemMatches = queries_[q].matches(itemText);
      // Skipped items and matches both run left to right: one pass finds any overlap.
      size_t match = 0;
      for (size_t skipped : page.alignment.skippedItems) {
        const size_t start = page.items[skipped].start - base, end = page.items[skipped].end - base;
        while (match < itemMatches.size() && itemMatches[match].second <= start) ++match;
        if (match < itemMatches.size() && itemMatches[match].first < end)
          return "requested text \"" + requests_[q].text + "\" is inside text that could not be aligned (\"" +
                 toUtf8(page.items[skipped].text) + "\").";
      }
      const LiteralSearch& normalizedQuery = normalizedQueries_[q];
      const auto& skippedShows = page.alignment.skippedShows;
      for (size_t k = 0; k < skippedShows.size();) {
        Text run;
        size_t m = k;
        do {
          run += page.collection.shows[skippedShows[m]].text;
          ++m;
        } while (m < skippedShows.size() && skippedShows[m] == skippedShows[m - 1] + 1);
        if (normalizedQuery.occursIn(lowerText(normalizeText(run))))
          return "requested text \"" + requests_[q].text + "\" is drawn by show operations that could not be aligned.";
        k = m;
      }
      const size_t alignedMatches = queries_[q].matches(pageText).size();
      if (alignedMatches != itemMatches.size())
        return "requested text \"" + requests_[q].text + "\" appears " + formatCount(itemMatches.size()) +
               " time(s) in the page text but " + formatCount(alignedMatches) + " time(s) in the aligned text.";
    }
    return std::nullopt;
  }

  void findOccurrences() {
    std::vector<int> counters(requests_.size(), 0);
    std::vector<bool> found(requests_.size(), false);
    for (size_t p = 0; p < pages_.size(); ++p) {
      PageRun& page = pages_[p];
      if (!page.aligned) continue;
      const Text lower = lowerText(page.pageText);
      for (size_t q = 0; q < requests_.size(); ++q) {
        std::optional<std::pair<size_t, size_t>> targetRange;
        if (requests_[q].target) {
          if (found[q] || static_cast<size_t>(requests_[q].target->page) != p + 1) continue;
          targetRange = targetItemRange(page, requests_[q].target->itemIndex);
          if (!targetRange) continue;
        }
        size_t firstGroup = 0;  // the first group that ends after the current match starts
        for (auto [start, end] : queries_[q].matches(lower)) {
          const int number = ++counters[q];
          if (targetRange) {
            if (found[q] || start >= targetRange->second || end <= targetRange->first) continue;
          } else if (requests_[q].occurrence && *requests_[q].occurrence != number) {
            continue;
          }
          Occurrence occurrence{.queryIndex = q, .occurrence = number, .pageIndex = p, .start = start, .end = end, .spans = {}};
          bool touchesUnverified = false;
          // Groups follow each other in the page text, so those a match overlaps are consecutive
          // and later matches never overlap earlier groups: the search is linear in the page.
          const auto& groups = page.alignment.groups;
          while (firstGroup < groups.size() && groups[firstGroup].end <= start) ++firstGroup;
          for (size_t g = firstGroup; g < groups.size() && groups[g].start < end; ++g) {
            const AlignedGroup& group = groups[g];
            occurrence.spans.push_back({g, std::max(start, group.start) - group.start, std::min(end, group.end) - group.start});
            touchesUnverified = touchesUnverified || group.unverifiedText;
          }
          if (touchesUnverified) {
            const bool wholeGroup = occurrence.spans.size() == 1 && page.alignment.groups[occurrence.spans[0].groupIndex].start == start &&
                                    page.alignment.groups[occurrence.spans[0].groupIndex].end == end;
            if (!(replacements_[q].empty() && wholeGroup)) continue;
          }
          found[q] = true;
          occurrences_.push_back(std::move(occurrence));
        }
      }
    }
    for (size_t q = 0; q < requests_.size(); ++q)
      if ((requests_[q].occurrence || requests_[q].target) && !found[q])
        reasons_.push_back(matchPrefix(requests_[q], requests_[q].occurrence.value_or(1)) +
                           " could not be located in text zid-oroz can rewrite; nothing was changed.");
  }

  // The part of the page text drawn by the supplied item with that index: its share of its
  // group, by the lengths of the group's items.
  static std::optional<std::pair<size_t, size_t>> targetItemRange(const PageRun& page, size_t itemIndex) {
    for (const AlignedGroup& group : page.alignment.groups) {
      size_t offset = 0;
      for (size_t k : group.textItemIndexes) {
        const SourceTextItem& item = page.items[k];
        if (item.sourceIndex == itemIndex) {
          const size_t start = std::min(group.start + offset, group.end);
          return std::make_pair(start, std::min(std::max(start + item.text.size(), start + 1), group.end));
        }
        offset += item.text.size();
      }
    }
    return std::nullopt;
  }

  struct SpanPlan {
    size_t groupIndex = 0, localStart = 0, localEnd = 0;
    double coveredWidth = 0;
    size_t coveredLength = 0;
    bool sameLineAsPrevious = false;
  };

  // The width of [start, end) of a group's text. Drawn by codes of known widths it is their width
  // in the group's text state, without the kerning between them: the replacement is set without
  // it, so a replacement by the same letters changes nothing. Otherwise it is the text's share
  // of the group's width.
  double coveredWidthOf(const PageRun& page, const AlignedGroup& group, size_t start, size_t end) {
    const size_t coveredLength = end - start;
    if (coveredLength > 0) {
      if (auto thousandths = shownThousandths(page, group, start, end, false)) {
        const MeasurementProfile profile = profileOf(page, group, measure_);
        const double glyphs = *thousandths / 1000 * std::max(group.geometry.fontSize, 1.0);
        return std::max(0.0, spacedWidth(glyphs, profile, group.text.substr(start, coveredLength)) * profile.calibration);
      }
    }
    double width = group.text.empty() ? 0 : group.width * static_cast<double>(coveredLength) / static_cast<double>(group.text.size());
    if (!(width > 0)) width = std::max(group.geometry.fontSize, 1.0) * std::max<double>(static_cast<double>(coveredLength), 1) * 0.5;
    return width;
  }

  void planOccurrence(const Occurrence& occurrence) {
    const TextMatchRequest& request = requests_[occurrence.queryIndex];
    const std::string prefix = matchPrefix(request, occurrence.occurrence);
    PageRun& page = pages_[occurrence.pageIndex];
    if (occurrence.spans.empty()) return fail(prefix + " could not be mapped to aligned text groups.");
    for (size_t k = 1; k < occurrence.spans.size(); ++k)
      if (occurrence.spans[k].groupIndex != occurrence.spans[k - 1].groupIndex + 1)
        return fail(prefix + " is unsupported: the match spans non-consecutive aligned text groups.");
    for (const auto& span : occurrence.spans) {
      for (size_t show : page.alignment.groups[span.groupIndex].showOperations) {
        const ShowOperation& operation = page.collection.shows[show];
        if (!isRewriteableShow(page.collection.streams[operation.streamPlanIndex].plan.parsed.operations[operation.operationIndex]))
          return fail(prefix + " is unsupported: grouped show operation " + operation.operatorWord +
                      " is not yet rewriteable by zid-oroz.");
      }
    }
    if (occurrence.end > page.pageText.size()) return fail(prefix + " resolved outside its aligned page text.");

    const Text& replacement = replacements_[occurrence.queryIndex];
    std::vector<std::pair<size_t, Mutation>> planned;
    if (occurrence.spans.size() == 1) {
      const auto& span = occurrence.spans[0];
      const AlignedGroup& group = page.alignment.groups[span.groupIndex];
      const size_t length = span.localEnd - span.localStart;
      const double covered = coveredWidthOf(page, group, span.localStart, span.localEnd);
      const double width = calibratedWidth(measure_, fontOf(group, page.collection), profileOf(page, group, measure_), replacement,
                                           covered / static_cast<double>(std::max<size_t>(length, 1)));
      planned.push_back({span.groupIndex, Mutation{.start = span.localStart,
                                                   .end = span.localEnd,
                                                   .replacement = replacement,
                                                   .positionShift = 0,
                                                   .widthDelta = width - covered}});
    } else {
      std::vector<SpanPlan> spans;
      for (const auto& span : occurrence.spans) {
        const AlignedGroup& group = page.alignment.groups[span.groupIndex];
        SpanPlan plan{.groupIndex = span.groupIndex, .localStart = span.localStart, .localEnd = span.localEnd};
        plan.coveredLength = span.localEnd - span.localStart;
        plan.coveredWidth = coveredWidthOf(page, group, span.localStart, span.localEnd);
        plan.sameLineAsPrevious = !spans.empty() && onSameLine(page.alignment.groups[spans.back().groupIndex].geometry, group.geometry);
        spans.push_back(plan);
      }
      planned = distributeReplacement(page, spans, replacement);
    }
    for (const auto& [groupIndex, mutation] : planned) {
      for (const Mutation& existing : page.mutations[groupIndex])
        if (mutation.start < existing.end && existing.start < mutation.end)
          return fail(prefix + " overlaps another rewrite on the same page.");
    }
    // Carry-over: each same-line run's total width change moves what follows the run.
    double runDelta = 0;
    for (size_t k = 0; k < planned.size(); ++k) {
      runDelta += planned[k].second.widthDelta;
      const bool lastOfRun = k + 1 == planned.size() || !onSameLine(page.alignment.groups[planned[k].first].geometry,
                                                                    page.alignment.groups[planned[k + 1].first].geometry);
      if (lastOfRun) {
        page.carryOver[planned[k].first] += runDelta;
        runDelta = 0;
      }
    }
    for (auto& [groupIndex, mutation] : planned) page.mutations[groupIndex].push_back(std::move(mutation));
  }

  // Cuts the replacement over the spans of a fragmented occurrence: runs on one line share it by
  // character counts, and inside a run the text is cut where the widths best match the old ones.
  std::vector<std::pair<size_t, Mutation>> distributeReplacement(PageRun& page, const std::vector<SpanPlan>& spans,
                                                                 const Text& replacement) {
    std::vector<std::vector<size_t>> runs;
    for (size_t k = 0; k < spans.size(); ++k) {
      if (k == 0 || !spans[k].sameLineAsPrevious) runs.emplace_back();
      runs.back().push_back(k);
    }
    std::vector<Text> runTexts;
    size_t taken = 0;
    for (size_t r = 0; r < runs.size(); ++r) {
      if (r + 1 == runs.size()) {
        runTexts.push_back(replacement.substr(std::min(taken, replacement.size())));
        break;
      }
      size_t count = 0;
      for (size_t k : runs[r]) count += std::max<size_t>(spans[k].coveredLength, 1);
      const size_t from = std::min(taken, replacement.size());
      runTexts.push_back(replacement.substr(from, count));
      taken = from + std::min(count, replacement.size() - from);
    }
    std::vector<std::pair<size_t, Mutation>> mutations;
    for (size_t r = 0; r < runs.size(); ++r) {
      std::vector<Text> chunks = cutRunText(page, spans, runs[r], runTexts[r]);
      double shift = 0;
      for (size_t k = 0; k < runs[r].size(); ++k) {
        const SpanPlan& span = spans[runs[r][k]];
        const AlignedGroup& group = page.alignment.groups[span.groupIndex];
        const double width = calibratedWidth(measure_, fontOf(group, page.collection), profileOf(page, group, measure_), chunks[k],
                                             span.coveredWidth / static_cast<double>(std::max<size_t>(span.coveredLength, 1)));
        Mutation mutation{.start = span.localStart,
                          .end = span.localEnd,
                          .replacement = chunks[k],
                          .positionShift = k == 0 ? 0 : shift,
                          .widthDelta = width - span.coveredWidth};
        shift += mutation.widthDelta;
        mutations.emplace_back(span.groupIndex, std::move(mutation));
      }
    }
    return mutations;
  }

  static bool sharesFontAndState(const PageRun& page, const std::vector<SpanPlan>& spans, const std::vector<size_t>& run) {
    const AlignedGroup& first = page.alignment.groups[spans[run.front()].groupIndex];
    return std::all_of(run.begin(), run.end(), [&](size_t k) {
      const AlignedGroup& group = page.alignment.groups[spans[k].groupIndex];
      return group.fontName == first.fontName && group.fontFamily == first.fontFamily &&
             std::abs(group.geometry.fontSize - first.geometry.fontSize) <= 0.01 &&
             std::abs(group.horizontalScale - first.horizontalScale) <= 1e-6 && std::abs(group.charSpacing - first.charSpacing) <= 1e-6 &&
             std::abs(group.wordSpacing - first.wordSpacing) <= 1e-6;
    });
  }

  Text coveredText(const PageRun& page, const SpanPlan& span) const {
    return page.alignment.groups[span.groupIndex].text.substr(span.localStart, span.localEnd - span.localStart);
  }

  std::vector<Text> cutRunText(PageRun& page, const std::vector<SpanPlan>& spans, const std::vector<size_t>& run, const Text& text) {
    if (run.size() == 1) return {text};
    const bool hasWhitespace = std::any_of(text.begin(), text.end(), isWhitespace);
    auto splitsWord = [&](size_t position) {
      return hasWhitespace && position > 0 && position < text.size() && !isWhitespace(text[position - 1]) && !isWhitespace(text[position]);
    };
    if (sharesFontAndState(page, spans, run)) return cutByCumulativeWidth(page, spans, run, text, splitsWord);
    return cutByMinimumCost(page, spans, run, text, splitsWord);
  }

  // One font and state: boundaries where the prefix width comes nearest the old cumulative width.
  template <typename SplitsWord>
  std::vector<Text> cutByCumulativeWidth(PageRun& page, const std::vector<SpanPlan>& spans, const std::vector<size_t>& run,
                                         const Text& text, const SplitsWord& splitsWord) {
    const AlignedGroup& firstGroup = page.alignment.groups[spans[run.front()].groupIndex];
    double totalWidth = 0;
    size_t totalLength = 0;
    Text joined;
    for (size_t k : run) {
      totalWidth += spans[k].coveredWidth;
      totalLength += spans[k].coveredLength;
      joined += coveredText(page, spans[k]);
    }
    const double average = totalWidth / static_cast<double>(std::max<size_t>(totalLength, 1));
    MeasurementProfile profile = stateOf(firstGroup);
    const WidthFont font = fontOf(firstGroup, page.collection);
    const double joinedWidth = uncalibratedWidth(measure_, font, profile, joined, average);
    if (totalWidth > 0 && joinedWidth > 0) profile.calibration = totalWidth / joinedWidth;
    std::vector<Text> chunks;
    size_t boundary = 0;
    double target = 0;
    for (size_t k = 0; k + 1 < run.size(); ++k) {
      target += spans[run[k]].coveredWidth;
      // Every span after this boundary but the last keeps at least one character.
      const size_t reserved = run.size() - k - 2;
      const size_t last = text.size() >= reserved ? text.size() - reserved : boundary;
      size_t best = boundary;
      double bestCost = std::numeric_limits<double>::infinity();
      for (size_t position = boundary; position <= std::max(boundary, last); ++position) {
        const double width = calibratedWidth(measure_, font, profile, text.substr(0, position), average);
        const double cost = std::abs(width - target) + (splitsWord(position) ? WORD_SPLIT_PENALTY : 0);
        if (cost < bestCost) {
          bestCost = cost;
          best = position;
        }
      }
      best = std::min(best, text.size());
      chunks.push_back(text.substr(boundary, best - boundary));
      boundary = best;
    }
    chunks.push_back(text.substr(std::min(boundary, text.size())));
    return chunks;
  }

  // Mixed fonts: the partition whose chunks come nearest each span's old width, keeping leading
  // and trailing whitespace where the old text had it and words whole.
  template <typename SplitsWord>
  std::vector<Text> cutByMinimumCost(PageRun& page, const std::vector<SpanPlan>& spans, const std::vector<size_t>& run, const Text& text,
                                     const SplitsWord& splitsWord) {
    const size_t n = text.size(), count = run.size();
    constexpr double NONE = std::numeric_limits<double>::infinity();
    // best[k][p]: lowest cost of giving text[0, p) to the first k spans; from[k][p]: where span k-1 starts.
    std::vector<std::vector<double>> best(count + 1, std::vector<double>(n + 1, NONE));
    std::vector<std::vector<size_t>> from(count + 1, std::vector<size_t>(n + 1, 0));
    best[0][0] = 0;
    for (size_t k = 0; k < count; ++k) {
      const SpanPlan& span = spans[run[k]];
      const AlignedGroup& group = page.alignment.groups[span.groupIndex];
      const Text covered = coveredText(page, span);
      const bool coveredStartsBlank = !covered.empty() && isWhitespace(covered.front());
      const bool coveredEndsBlank = !covered.empty() && isWhitespace(covered.back());
      const double average = span.coveredWidth / static_cast<double>(std::max<size_t>(span.coveredLength, 1));
      std::map<std::pair<size_t, size_t>, double> chunkWidths;
      for (size_t start = 0; start <= n; ++start) {
        if (best[k][start] == NONE) continue;
        const size_t firstEnd = k + 1 == count ? n : start;
        for (size_t end = firstEnd; end <= n; ++end) {
          const Text chunk = text.substr(start, end - start);
          auto [it, added] = chunkWidths.try_emplace({start, end}, 0.0);
          if (added)
            it->second = calibratedWidth(measure_, fontOf(group, page.collection), profileOf(page, group, measure_), chunk, average);
          double cost = std::abs(it->second - span.coveredWidth);
          if ((!chunk.empty() && isWhitespace(chunk.front())) != coveredStartsBlank) cost += WORD_SPLIT_PENALTY;
          if ((!chunk.empty() && isWhitespace(chunk.back())) != coveredEndsBlank) cost += WORD_SPLIT_PENALTY;
          if (splitsWord(end)) cost += WORD_SPLIT_PENALTY;
          if (best[k][start] + cost < best[k + 1][end]) {
            best[k + 1][end] = best[k][start] + cost;
            from[k + 1][end] = start;
          }
        }
      }
    }
    // Empty chunks are allowed, so a partition always exists.
    std::vector<Text> chunks(count);
    size_t end = n;
    for (size_t k = count; k > 0; --k) {
      const size_t start = from[k][end];
      chunks[k - 1] = text.substr(start, end - start);
      end = start;
    }
    return chunks;
  }

  void fail(std::string reason) { reasons_.push_back(std::move(reason)); }

  // ---------------------------------------------------------------- application (J)

  struct AdjustmentKey {
    size_t plan, operation;
    auto operator<=>(const AdjustmentKey&) const = default;
  };

  std::optional<AdjustmentKey> adjustablePositionOperation(const PageRun& page, const AlignedGroup& group) const {
    const ShowOperation& first = page.collection.shows[group.showOperations.front()];
    const auto& operations = page.collection.streams[first.streamPlanIndex].plan.parsed.operations;
    for (size_t k = first.operationIndex; k-- > 0;) {
      const std::string_view op = operations[k].operatorWord;
      if (op == "Tm" || op == "Td" || op == "TD") return AdjustmentKey{first.streamPlanIndex, k};
      if (op == "BT" || op == "ET" || isTextShowingOperator(op)) break;
    }
    return std::nullopt;
  }

  bool inheritsPosition(const PageRun& page, size_t groupIndex) const {
    if (groupIndex == 0) return false;
    const AlignedGroup& previous = page.alignment.groups[groupIndex - 1];
    const AlignedGroup& current = page.alignment.groups[groupIndex];
    if (!onSameLine(previous.geometry, current.geometry)) return false;
    const ShowOperation& last = page.collection.shows[previous.showOperations.back()];
    const ShowOperation& first = page.collection.shows[current.showOperations.front()];
    if (std::tie(first.streamPlanIndex, first.operationIndex) <= std::tie(last.streamPlanIndex, last.operationIndex)) return false;
    for (size_t p = last.streamPlanIndex; p <= first.streamPlanIndex; ++p) {
      const PagePlanStream& stream = page.collection.streams[p];
      if (last.streamPlanIndex != first.streamPlanIndex) {
        if (!stream.pageContents || stream.plan.entry.container.kind != StreamContainerKind::Array) return false;
        if (p > last.streamPlanIndex) {
          const PagePlanStream& before = page.collection.streams[p - 1];
          if (before.plan.entry.container.slot + 1 != stream.plan.entry.container.slot) return false;
        }
      }
      const auto& operations = stream.plan.parsed.operations;
      const size_t from = p == last.streamPlanIndex ? last.operationIndex + 1 : 0;
      const size_t to = p == first.streamPlanIndex ? first.operationIndex : operations.size();
      for (size_t k = from; k < to; ++k) {
        const std::string_view op = operations[k].operatorWord;
        if (op == "BT" || op == "ET" || op == "Tm" || op == "Td" || op == "TD" || op == "T*" || op == "Do" || isTextShowingOperator(op))
          return false;
      }
    }
    return true;
  }

  void applyPage(PageRun& page) {
    if (!page.aligned || page.mutations.empty()) return;
    const std::string pageLabel = "Page " + std::to_string(page.collection.page);
    std::map<AdjustmentKey, std::pair<double, double>> adjustments;  // page-space vectors
    auto addAdjustment = [&](const AdjustmentKey& key, double delta, const AlignedGroup& group) {
      auto& vector = adjustments[key];
      vector.first += delta * group.geometry.directionX;
      vector.second += delta * group.geometry.directionY;
    };
    // A group that follows the previous one without positioning of its own moves with it.
    auto shiftGroup = [&](size_t groupIndex, double shift, const char* kind) {
      if (std::abs(shift) < 1e-6) return;
      const AlignedGroup& group = page.alignment.groups[groupIndex];
      if (auto key = adjustablePositionOperation(page, group)) {
        addAdjustment(*key, shift, group);
      } else if (!inheritsPosition(page, groupIndex)) {
        fail(pageLabel + " group " + std::to_string(groupIndex + 1) + " needs " + kind +
             " position shift, but zid-oroz could not find an adjustable positioning operator for it.");
      }
    };
    double lineShift = 0;
    for (size_t g = 0; g < page.alignment.groups.size(); ++g) {
      const AlignedGroup& group = page.alignment.groups[g];
      if (g > 0 && !onSameLine(page.alignment.groups[g - 1].geometry, group.geometry)) lineShift = 0;
      shiftGroup(g, lineShift, "a carry-over");
      if (auto carry = page.carryOver.find(g); carry != page.carryOver.end()) lineShift += carry->second;
    }
    for (auto& [groupIndex, mutations] : page.mutations) {
      const AlignedGroup& group = page.alignment.groups[groupIndex];
      try {
        rewriteGroup(page, group, mutations);
      } catch (const Error& e) {
        fail(pageLabel + " group " + std::to_string(groupIndex + 1) + " could not be rewritten: " + e.what());
        continue;
      }
      double shift = 0;
      for (const Mutation& mutation : mutations) shift += mutation.positionShift;
      shiftGroup(groupIndex, shift, "an intra-run");
    }
    applyAdjustments(page, adjustments);
  }

  void rewriteGroup(PageRun& page, const AlignedGroup& group, std::vector<Mutation>& mutations) {
    std::stable_sort(mutations.begin(), mutations.end(), [](const Mutation& a, const Mutation& b) { return a.start < b.start; });
    std::vector<size_t> offsets{0};  // where each operation's text starts in the group's text
    for (size_t show : group.showOperations) offsets.push_back(offsets.back() + page.collection.shows[show].text.size());
    if (group.rightToLeft || offsets.back() != group.text.size()) {
      // Mutations never overlap: the new text is built in one pass, however many a group has.
      Text text;
      size_t kept = 0;
      for (const Mutation& mutation : mutations) {
        if (mutation.start > kept) text.append(group.text, kept, mutation.start - kept);
        text += mutation.replacement;
        kept = std::max(kept, mutation.end);
      }
      text.append(group.text, kept);
      return rewriteWholeOperations(page, group, text);
    }
    // Left to right, each operation changes only where a mutation covers its text: what lies
    // outside keeps its codes, kerning and word spaces at their places. A mutation over several
    // operations gives each a part of its replacement, at most as long as the part it covers
    // (the last one the rest).
    std::vector<std::vector<ShowTextEdit>> edits(group.showOperations.size());
    for (const Mutation& mutation : mutations) {
      std::vector<size_t> covered;
      for (size_t k = 0; k < group.showOperations.size(); ++k)
        if (mutation.start < offsets[k + 1] && offsets[k] < mutation.end) covered.push_back(k);
      size_t taken = 0;
      for (size_t n = 0; n < covered.size(); ++n) {
        const size_t k = covered[n];
        const size_t start = std::max(mutation.start, offsets[k]), end = std::min(mutation.end, offsets[k + 1]);
        const size_t from = std::min(taken, mutation.replacement.size());
        const Text piece = n + 1 == covered.size() ? mutation.replacement.substr(from) : mutation.replacement.substr(from, end - start);
        taken = from + piece.size();
        edits[k].push_back({start - offsets[k], end - offsets[k], toUtf8(piece)});
      }
    }
    for (size_t k = 0; k < group.showOperations.size(); ++k) {
      if (edits[k].empty()) continue;
      const ShowOperation& show = page.collection.shows[group.showOperations[k]];
      StreamPlan& plan = page.collection.streams[show.streamPlanIndex].plan;
      const ContentStreamOperation& operation = plan.parsed.operations[show.operationIndex];
      auto rewritten = rewriteShowOperationRanges(plan.source, operation, show.fontCodec, show.text, edits[k]);
      if (!rewritten) {
        // Codes that do not decode one by one to the text: the operation is written afresh.
        Text piece;
        size_t kept = 0;
        for (const ShowTextEdit& edit : edits[k]) {
          piece.append(show.text, kept, edit.start - kept);
          piece += toText(edit.utf8Replacement);
          kept = edit.end;
        }
        piece.append(show.text, kept);
        rewritten = rewriteShowOperationText(plan.source, operation, show.fontCodec, toUtf8(piece));
      }
      plan.edits.operationReplacements[show.operationIndex] = std::move(*rewritten);
    }
  }

  // Cuts the group's new text over its operations by their old text lengths and writes each
  // operation afresh with its piece. A right-to-left group's strings are in visual order: its
  // first logical piece belongs to its last operation; pieces stay logical and the codec writes
  // them in visual order.
  void rewriteWholeOperations(PageRun& page, const AlignedGroup& group, const Text& text) {
    std::vector<size_t> order = group.showOperations;
    if (group.rightToLeft) std::reverse(order.begin(), order.end());
    std::map<size_t, Text> pieces;
    size_t taken = 0;
    for (size_t k = 0; k < order.size(); ++k) {
      const ShowOperation& show = page.collection.shows[order[k]];
      const size_t from = std::min(taken, text.size());
      Text piece = k + 1 == order.size() ? text.substr(from) : text.substr(from, show.text.size());
      taken = from + piece.size();
      pieces[order[k]] = std::move(piece);
    }
    for (size_t showIndex : group.showOperations) {
      const ShowOperation& show = page.collection.shows[showIndex];
      StreamPlan& plan = page.collection.streams[show.streamPlanIndex].plan;
      const ContentStreamOperation& operation = plan.parsed.operations[show.operationIndex];
      plan.edits.operationReplacements[show.operationIndex] =
          rewriteShowOperationText(plan.source, operation, show.fontCodec, toUtf8(pieces[showIndex]));
    }
  }

  void applyAdjustments(PageRun& page, const std::map<AdjustmentKey, std::pair<double, double>>& adjustments) {
    std::map<size_t, std::map<size_t, std::pair<double, double>>> byStream;
    for (const auto& [key, vector] : adjustments)
      if (std::hypot(vector.first, vector.second) >= 1e-6) byStream[key.plan][key.operation] = vector;
    const std::string pageLabel = "Page " + std::to_string(page.collection.page);
    for (auto& [planIndex, wanted] : byStream) {
      StreamPlan& plan = page.collection.streams[planIndex].plan;
      const auto& operations = plan.parsed.operations;
      Linear ctm, textMatrix;
      std::vector<Linear> stack;
      std::pair<double, double> inherited{0, 0};
      bool warnedInherit = false;
      for (size_t k = 0; k < operations.size(); ++k) {
        const ContentStreamOperation& operation = operations[k];
        const std::string_view op = operation.operatorWord;
        std::vector<double> numbers;
        for (const Token& token : operation.operands)
          if (token.kind == TokenKind::Number) numbers.push_back(token.number());
        auto found = wanted.find(k);
        const std::pair<double, double> want = found == wanted.end() ? std::pair<double, double>{0, 0} : found->second;
        if (op == "q") {
          stack.push_back(ctm);
        } else if (op == "Q") {
          ctm = stack.empty() ? Linear{} : stack.back();
          if (!stack.empty()) stack.pop_back();
        } else if (op == "cm" && numbers.size() == 6) {
          ctm = multiply(Linear{numbers[0], numbers[1], numbers[2], numbers[3]}, ctm);
        } else if (op == "BT" || op == "ET") {
          textMatrix = Linear{};
          inherited = {0, 0};
        } else if (op == "Tm" && numbers.size() == 6 && operation.operands.size() == 6) {
          textMatrix = Linear{numbers[0], numbers[1], numbers[2], numbers[3]};
          inherited = want;
          if (found != wanted.end()) {
            if (auto local = inverseMap(ctm, want.first, want.second)) {
              std::string text;
              for (size_t t = 0; t < 4; ++t) text += std::string(operation.operands[t].raw) + " ";
              text += formatOperand(numbers[4] + local->first) + " " + formatOperand(numbers[5] + local->second) + " Tm";
              plan.edits.operationReplacements[k] = text;
            } else {
              warnings_.push_back(pageLabel + ": skipped a text position shift under a singular transform.");
            }
          }
        } else if ((op == "Td" || op == "TD") && numbers.size() == 2 && operation.operands.size() == 2) {
          const double dx = want.first - inherited.first, dy = want.second - inherited.second;
          if (std::hypot(dx, dy) >= 1e-6) {
            if (auto local = inverseMap(multiply(textMatrix, ctm), dx, dy)) {
              plan.edits.operationReplacements[k] =
                  formatOperand(numbers[0] + local->first) + " " + formatOperand(numbers[1] + local->second) + " " + std::string(op);
            } else {
              warnings_.push_back(pageLabel + ": skipped a text position shift under a singular transform.");
            }
          }
          inherited = want;
        } else if ((op == "T*" || op == "'" || op == "\"") && std::hypot(inherited.first, inherited.second) >= 1e-6 && !warnedInherit) {
          warnings_.push_back(pageLabel + ": a " + std::string(op) +
                              " line after a shifted line inherits the shift; its layout may move slightly.");
          warnedInherit = true;
        }
      }
    }
  }

  // ---------------------------------------------------------------- detaching a reused form (K)

  void detachForm(PageRun& page, size_t planIndex) {
    PagePlanStream& stream = page.collection.streams[planIndex];
    if (!stream.parentDoInvocation) throw Error("zid-oroz text rewrite lost the parent Do operation for a reused Form XObject.");
    DoInvocation& parent = *stream.parentDoInvocation;
    PagePlanStream& parentStream = page.collection.streams[parent.parentStreamPlanIndex];
    const auto& parentOperations = parentStream.plan.parsed.operations;
    if (parent.operationIndex >= parentOperations.size() || parentOperations[parent.operationIndex].operatorWord != "Do")
      throw Error("zid-oroz text rewrite lost the parent Do operation for a reused Form XObject.");
    std::string base = parent.name.starts_with('/') ? parent.name.substr(1) : parent.name;
    if (base.empty()) base = "Fx";
    std::string newName;
    for (int n = 1;; ++n) {
      newName = "/" + base + "__zidOroz" + std::to_string(n);
      if (!parent.xObjectDict.hasKey(newName)) break;
    }
    QPDF& qpdf = *document_.qpdf;
    QPDFObjectHandle copy = qpdf.makeIndirectObject(pdf::buildStreamLiteral(qpdf, stream.plan.entry.stream, asBytes(stream.plan.source)));
    parent.xObjectDict.replaceKey(newName, copy);
    parentStream.plan.edits.operationReplacements[parent.operationIndex] = newName + " Do";
    --useCounts_[stream.formUseKey];
    stream.formUseKey = std::to_string(copy.getObjectID()) + ":" + std::to_string(copy.getGeneration());
    useCounts_[stream.formUseKey] = 1;
    stream.plan.entry.stream = copy;
    stream.plan.entry.ref = copy.getObjGen();
    stream.plan.entry.container.name = newName;
    stream.filterChain.clear();  // the original keeps its filters; the copy is new
    parent.name = newName;
  }

  std::span<const uint8_t> input_;
  const std::vector<TextMatchRequest>& requests_;
  const TextRewriteEnvironment& environment_;
  pdf::PdfDocument document_;
  FontCodecCache codecs_;
  MeasureContext measure_;
  std::map<std::string, int> useCounts_;
  std::unique_ptr<render::RenderDocument> renderDocument_;  // opened when a page needs its items
  std::vector<LiteralSearch> queries_, normalizedQueries_;  // lower case; whitespace removed
  std::vector<Text> replacements_;
  std::deque<PageRun> pages_;
  std::vector<Occurrence> occurrences_;
  std::vector<std::string> reasons_, warnings_;
};

}  // namespace

TextRewriteResult rewritePdfTextStructurallyWithEnvironment(std::span<const uint8_t> input, const std::vector<TextMatchRequest>& requests,
                                                            const TextRewriteEnvironment& environment) {
  TextRewriteRun run(input, requests, environment);
  return run.run();
}

}  // namespace corvex::engine
