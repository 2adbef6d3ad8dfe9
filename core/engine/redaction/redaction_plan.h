#pragma once

// What the engine plans for one page before changing anything, and the stages that plan and
// apply it. Internal to the redaction engine.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/engine/redaction/content_walk.h"
#include "core/engine/redaction/image_redaction.h"
#include "core/engine/redaction/redaction_geometry.h"
#include "core/render/text_items.h"

namespace corvex::engine::redaction {

struct PagePlan {
  int pageNumber = 0;
  QPDFObjectHandle page;
  std::vector<TargetRect> targetRects;
  PageWalk walk;  // stream plans carry the planned edits
  std::vector<size_t> annotationIndexesToRemove;
  std::vector<ImageMutationPlan> imageMutationPlans;
  bool glyphGeometryVerified = false;  // text was removed glyph by glyph
};

// What one run shares across pages.
struct RunContext {
  QPDF& qpdf;
  WalkCaches caches{};
  render::TextItemSource& textItems;
  std::vector<std::string> warnings{};
  // Resource names replaced by a fresh one during the run, with the dictionary that held them.
  std::vector<std::pair<QPDFObjectHandle, std::string>> replacedNames{};
  std::mt19937_64 random{std::random_device{}()};
};

// Plans one page; nothing when it is supported, else the reason it is not.
std::optional<std::string> planPage(RunContext& run, PagePlan& plan);

// The first `count` characters of UTF-8 text, cut on a character boundary.
inline std::string firstCharacters(const std::string& text, size_t count) {
  size_t end = 0, seen = 0;
  while (end < text.size() && seen < count) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    ++seen;
  }
  return text.substr(0, end);
}

// The operation rebuilt as a TJ without the removed glyphs (their advances become gaps); nothing
// when it cannot be rebuilt.
std::optional<std::string> buildMaskedShowOperationSource(const ContentStreamOperation& operation, const std::vector<Glyph>& glyphs,
                                                          const std::vector<bool>& removed);

// Text whose glyphs are all known: masked TJ rebuilding. Nothing, or the reason.
std::optional<std::string> planKnownGlyphText(PagePlan& plan);
// Text with unknown glyphs: through the rendering library's text items. Nothing, or the reason.
std::optional<std::string> planUnknownGlyphText(PagePlan& plan, const render::PageTextContent& items);

// The quadrilateral a text item covers on the page (from its baseline a quarter of its height
// down to its height above).
Quad textItemQuad(const render::TextItem& item);

// Annotations of the page whose Rect overlaps a target with a positive area.
std::vector<size_t> annotationsUnderTargets(QPDFObjectHandle page, const std::vector<TargetRect>& targets);
// Removes them with their popups and replies; widgets leave the form's field tree.
void removeAnnotations(QPDF& qpdf, QPDFObjectHandle page, const std::vector<size_t>& indexes);

// A resource name not yet in `dict`: the old name, a hyphen and a random number.
std::string freshResourceName(RunContext& run, QPDFObjectHandle dict, const std::string& oldName);

// Drops /ActualText, /Alt and /E from the inline property lists of marked-content sequences in
// which an operation is removed or replaced.
void dropReplacementTextAroundEdits(StreamPlan& plan);

// Applies the plan: annotations, images, forms, page streams, verification, then the overlay.
// Throws corvex::Error when verification fails. Returns true when the page changed.
void applyPagePlan(RunContext& run, PagePlan& plan);

// Walks the rewritten page again; nothing when it is clean, else the reason.
std::optional<std::string> verifyRewrittenPage(RunContext& run, const PagePlan& plan);

}  // namespace corvex::engine::redaction
