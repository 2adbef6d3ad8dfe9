#pragma once

// The shared model of one text rewrite run and the functions of its stages. Which file holds which
// stage is listed in README.md next to this file; nothing here is used outside the engine.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/engine/content_stream/stream_plan.h"
#include "core/engine/font_codecs/font_codec.h"
#include "core/engine/text_rewrite/text_rewrite.h"
#include "core/fonts/family_widths.h"
#include "core/pdf/pdf_document.h"
#include "core/render/render_document.h"
#include "core/util/error.h"

namespace corvex::engine::text_rewrite {

// ---------------------------------------------------------------- text and geometry (text_basics.cc)

using Text = std::u32string;

Text toText(std::string_view utf8);
std::string toUtf8(const Text& text);
bool isWhitespace(char32_t c);
Text normalizeText(const Text& text);  // whitespace removed
bool isBlank(const Text& text);
// A code a codec left as a control character or the replacement character: the rendering
// library may read something else there.
bool isUndecodedCharacter(char32_t c);
// Lower case for the scripts whose case mapping keeps one code point per character.
char32_t lowerCase(char32_t c);
Text lowerText(const Text& text);
std::string formatCount(size_t value);

struct LineRun {
  double x = 0, y = 0, endX = 0, endY = 0, directionX = 1, directionY = 0, fontSize = 0;
};

// Whether `right` continues the line of `left`: same direction, baselines close, no step back.
bool onSameLine(const LineRun& left, const LineRun& right);
// A synthetic space between two runs of text (items or groups).
bool needsSyntheticSpace(const LineRun& previous, const Text& previousText, const LineRun& current, const Text& currentText,
                         bool otherPage);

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

// ---------------------------------------------------------------- text items (text_items.cc)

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
std::vector<SourceTextItem> readPageTextItems(const render::PageTextContent& content, int page);
// The items joined, with spaces filling the gaps between their offsets.
Text itemPageText(const std::vector<SourceTextItem>& items);

// ---------------------------------------------------------------- show operations (show_operations.cc)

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
  // Some font set on the page is composite: its codec may read its program with FreeType, or
  // extend the font, when measuring or encoding.
  bool compositeFonts = false;
};

// A content stream that decodes to more than the run allows: the whole run is refused with it.
class ContentStreamTooLarge : public Error {
 public:
  using Error::Error;
};

// Walks the page's content streams (and the forms they draw) into stream plans and show
// operations; raises the uses of each form under its use key. Throws on a stream that cannot be
// decoded or a cyclic form, and ContentStreamTooLarge as soon as a stream decodes to more than
// `maxDecodedBytes`.
void collectPageShowOperations(QPDF& qpdf, QPDFObjectHandle page, PageCollection& collection, FontCodecCache& codecs,
                               std::map<std::string, int>& useCounts, size_t maxDecodedBytes);

// ---------------------------------------------------------------- alignment (alignment.cc)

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

PageAlignment alignTextShowOperationsToItems(const std::vector<ShowOperation>& shows, const std::vector<SourceTextItem>& items);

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

// Lays the aligned groups out into the page text and gives each its text state.
void layOutPageText(PageRun& page);

// ---------------------------------------------------------------- width model (width_model.cc)

struct MeasurementProfile {
  double horizontalScale = 100, charSpacing = 0, wordSpacing = 0, calibration = 1;
};

// Widths come from the document's own font: the codec's advance widths (the font's width tables,
// or its embedded program read with FreeType). A font without them is measured in the editor's
// font file for the family its text style reports (when the run was given font files); without
// either the caller falls back to average widths.
class MeasureContext {
 public:
  explicit MeasureContext(const fonts::FontFileReader& fontFiles);
  std::optional<double> measure(FontCodec* codec, double fontSize, const std::string& family, const Text& text);

 private:
  std::optional<double> measureInDocumentFont(FontCodec* codec, double fontSize, const Text& text);

  std::map<std::tuple<FontCodec*, double, Text>, double> cache_;
  std::optional<fonts::FamilyWidths> families_{};
};

struct WidthFont {
  FontCodec* codec = nullptr;
  double fontSize = 0;
  std::string family{};  // as the text style reports it
};

WidthFont fontOf(const AlignedGroup& group, const PageCollection& collection);
// A glyph width with the text state's spacing and horizontal scale applied.
double spacedWidth(double glyphs, const MeasurementProfile& profile, const Text& text);
double uncalibratedWidth(MeasureContext& context, const WidthFont& font, const MeasurementProfile& profile, const Text& text,
                         double fallbackAverage);
double calibratedWidth(MeasureContext& context, const WidthFont& font, const MeasurementProfile& profile, const Text& text,
                       double fallbackAverage);
// The group's text state, uncalibrated.
MeasurementProfile stateOf(const AlignedGroup& group);
// The group's text state with its calibration (worked out on first use).
MeasurementProfile profileOf(const PageRun& page, const AlignedGroup& group, MeasureContext& context);
// The calibrated width of a text set in the group's font and text state.
double groupTextWidth(const PageRun& page, const AlignedGroup& group, const Text& text, double fallbackAverage, MeasureContext& context);
// The width of [start, end) of a group's text.
double coveredWidthOf(const PageRun& page, const AlignedGroup& group, size_t start, size_t end, MeasureContext& context);

// ---------------------------------------------------------------- the run's state

struct RewriteRun {
  RewriteRun(std::span<const uint8_t> bytes, const std::vector<TextMatchRequest>& matchRequests,
             const TextRewriteEnvironment& runEnvironment)
      : input(bytes), requests(matchRequests), environment(runEnvironment), measure(runEnvironment.fontFiles) {}

  std::span<const uint8_t> input;
  const std::vector<TextMatchRequest>& requests;
  const TextRewriteEnvironment& environment;
  pdf::PdfDocument document;
  FontCodecCache codecs;
  MeasureContext measure;
  std::map<std::string, int> useCounts;
  std::vector<LiteralSearch> queries, normalizedQueries;  // lower case; whitespace removed
  std::vector<Text> replacements;
  std::deque<PageRun> pages;
  std::vector<Occurrence> occurrences;
  std::vector<std::string> reasons, warnings;
  std::mutex itemSourceLock;  // the caller's item source is read by one thread at a time
};

// ---------------------------------------------------------------- items of a page (text_items.cc)

// Where one thread reads the rendering library's items: its own copy of the document, opened when
// a page first needs them (the library's documents are not shared between threads).
struct ItemReader {
  std::unique_ptr<render::RenderDocument> renderDocument{};
};

// Whether the items of that page (0-based) come from the caller rather than the rendering library.
bool itemsSupplied(const RewriteRun& run, size_t pageIndex);
// Reads the page's items from the supplied ones or the rendering library.
void readItems(RewriteRun& run, ItemReader& reader, PageRun& page, size_t pageIndex);

// ---------------------------------------------------------------- reading pages (page_reading.cc)

// Collects every page's show operations and aligns those that can take part with their items;
// adds the pages' refusals and warnings in page order. Throws ContentStreamTooLarge.
void collectAndAlign(RewriteRun& run);

// ---------------------------------------------------------------- occurrences (occurrences.cc)

bool pageHasRequestedText(const RewriteRun& run, const PageRun& page);
// Whether the page's decoded operations could hold a match.
bool operationsMayHoldRequestedText(const RewriteRun& run, const PageCollection& collection);
// Why a re-synchronised page cannot be rewritten safely, if it cannot.
std::optional<std::string> resyncSafetyReason(const RewriteRun& run, const PageRun& page);
void findOccurrences(RewriteRun& run);
std::string matchPrefix(const TextMatchRequest& request, int occurrence);

// ---------------------------------------------------------------- planning (replacement_plan.cc)

// Plans the mutations of an occurrence on its page, measuring with `measure`; a refusal goes to
// `reasons`.
void planOccurrence(const RewriteRun& run, const Occurrence& occurrence, PageRun& page, MeasureContext& measure,
                    std::vector<std::string>& reasons);

// ---------------------------------------------------------------- rewriting pages (page_rewriting.cc)

// Plans every occurrence and rewrites every page; adds the refusals of planning, then those of
// writing, then the warnings, each in page order.
void planAndRewritePages(RewriteRun& run);

// ---------------------------------------------------------------- writing (operation_rewrite.cc, line_shift.cc)

// Rewrites the page's operations by its mutations and moves what follows them on their lines.
void applyPage(PageRun& page, std::vector<std::string>& reasons, std::vector<std::string>& warnings);
// Rewrites the operations of a group by its mutations. Throws corvex::Error when a text cannot
// be encoded.
void rewriteGroup(PageRun& page, const AlignedGroup& group, std::vector<Mutation>& mutations);
// Gives a form drawn more than once its own copy for this plan, drawn under a new name.
void detachForm(RewriteRun& run, PageRun& page, size_t planIndex);

}  // namespace corvex::engine::text_rewrite
