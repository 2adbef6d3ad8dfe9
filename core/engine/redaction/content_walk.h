#pragma once

// The walk through a page's content for redaction: every text-showing operation with its glyphs
// laid out on the page (or an estimated extent when the font's metrics are unknown), inline
// images, image draws, and Form XObjects entered (up to 8 deep) as stream plans of their own.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/engine/content_stream/stream_plan.h"
#include "core/engine/font_codecs/font_codec.h"
#include "core/engine/redaction/font_metrics.h"
#include "core/engine/redaction/glyph_layout.h"
#include "core/engine/redaction/image_redaction.h"
#include "core/engine/redaction/redaction_geometry.h"

namespace corvex::engine::redaction {

inline constexpr int MAX_FORM_DEPTH = 8;

struct ShowOperationRecord {
  size_t streamPlanIndex = 0;
  size_t operationIndex = 0;
  std::string operatorWord{};
  // UTF-8, decoded with the font codec; left empty far from the boxes on a page whose glyphs are all
  // known (nothing reads it there).
  std::string text{};
  double charSpacing = 0;
  double wordSpacing = 0;
  double fontSize = 0;
  double horizontalScale = 100;
  FontCodec* fontCodec = nullptr;
  std::optional<std::vector<Glyph>> glyphs{};  // nothing when the font's metrics are unknown
  std::optional<Quad> approxQuad{};            // set when there are no glyphs
};

struct InlineImageRecord {
  size_t streamPlanIndex = 0;
  size_t beginOperation = 0;  // BI
  size_t endOperation = 0;    // EI (ID lies between)
  Quad quad{};
};

struct FormInvocation {
  size_t parentStreamPlanIndex = 0;
  size_t operationIndex = 0;
  QPDFObjectHandle xObjectDict;
  std::string name;  // with slash
};

struct WalkedStream {
  StreamPlan plan;
  std::optional<FormInvocation> formInvocation;  // set for a Form XObject's stream
};

struct PageWalk {
  std::deque<WalkedStream> streams;  // page Contents in order, then forms as they are entered
  std::vector<ShowOperationRecord> shows;
  std::vector<InlineImageRecord> inlineImages;
  std::vector<ImageDraw> imageDraws;
  std::vector<std::string> transformProblems;   // sentences, in the order met
  std::optional<std::string> glyphGeometryGap;  // the first gap's reason
  // Forms not entered (too deep, or drawn inside themselves): where each could draw.
  std::vector<Quad> unwalkedForms;
};

// Codecs and metrics shared by the walks of one run.
struct WalkCaches {
  FontCodecCache codecs;
  FontMetricsCache metrics;
};

// Builds stream plans for the page's Contents (in order) and walks them with one text state and
// one geometry state for the whole page. Throws corvex::Error when a Contents stream cannot be
// decoded (with the decoder's sentence).
// With `keepGlyphsNear`, an operation none of whose glyphs comes within a unit of those rectangles
// keeps an empty glyph list (its metrics are still known): a page of text holds hundreds of
// thousands of glyphs, and only those near a box are ever looked at.
PageWalk walkPageContent(QPDF& qpdf, QPDFObjectHandle page, WalkCaches& caches, std::span<const TargetRect> keepGlyphsNear = {});

}  // namespace corvex::engine::redaction
