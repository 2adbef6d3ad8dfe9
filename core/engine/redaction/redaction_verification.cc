// The two checks of a redaction: each rewritten page is walked again before its boxes are painted,
// and the written file is read back by the rendering library.

#include "core/engine/redaction/redaction_plan.h"

namespace corvex::engine::redaction {

std::optional<std::string> verifyRewrittenPage(RunContext& run, const PagePlan& plan) {
  PageWalk walk;
  try {
    walk = walkPageContent(run.qpdf, plan.page, run.caches, plan.targetRects);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  if (plan.glyphGeometryVerified) {
    if (walk.glyphGeometryGap) return "glyph geometry became unavailable after rewriting (" + *walk.glyphGeometryGap + ").";
    for (const ShowOperationRecord& show : walk.shows) {
      if (!show.glyphs)
        return "glyph geometry became unavailable after rewriting (font metrics unavailable for text \"" + firstCharacters(show.text, 40) +
               "\").";
      for (const Glyph& glyph : *show.glyphs)
        if (!glyph.whitespace && isGlyphRedacted(glyph.quad, plan.targetRects))
          return "text \"" + glyph.text + "\" is still present under a redaction box after rewriting.";
    }
  }
  for (const InlineImageRecord& image : walk.inlineImages)
    if (quadTouchesTargets(image.quad, plan.targetRects))
      return std::string("an inline image is still present under a redaction box after rewriting.");
  return std::nullopt;
}

}  // namespace corvex::engine::redaction
