// Text whose every glyph is known: each operation with a glyph under a box is rebuilt as a TJ that
// keeps the other glyphs' bytes and replaces the removed ones by their advance, so nothing after
// them on the line moves.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/engine/font_codecs/pdf_string_syntax.h"
#include "core/engine/redaction/redaction_plan.h"
#include "core/pdf/pdf_number.h"

namespace corvex::engine::redaction {
namespace {

// Collects the TJ array. Removed glyphs add to pendingGap, kept glyphs' bytes gather in run, and
// each flush writes them out as one hex string or one number.
struct TjBuilder {
  std::vector<std::string> parts;
  std::vector<uint8_t> run;
  double pendingGap = 0;

  void flushRun() {
    if (run.empty()) return;
    parts.push_back(encodeHexBytes(run));
    run.clear();
  }
  void flushGap() {
    // A gap below 1e-6 is dropped without flushing, so kept bytes on both sides of it stay in one
    // string.
    if (std::abs(pendingGap) > 1e-6) {
      flushRun();
      parts.push_back(pdf::formatPdfNumber(pendingGap));
    }
    pendingGap = 0;
  }
  std::string finish() {
    flushRun();
    // A trailing gap is still written, so text shown after this operation stays where it was.
    if (std::abs(pendingGap) > 1e-6) parts.push_back(pdf::formatPdfNumber(pendingGap));
    std::string array = "[";
    for (size_t i = 0; i < parts.size(); ++i) array += (i ? " " : "") + parts[i];
    return array + "] TJ";
  }
};

}  // namespace

// The operation rebuilt without the removed glyphs; nothing when it cannot be rebuilt.
std::optional<std::string> buildMaskedShowOperationSource(const ContentStreamOperation& operation, const std::vector<Glyph>& glyphs,
                                                          const std::vector<bool>& removed) {
  TjBuilder builder;
  std::vector<double> numbers;
  size_t glyphIndex = 0;
  bool inArray = false;
  // Numbers inside the array are existing kerning and join the pending gap as they stand, merging
  // with any removed advances next to them.
  for (size_t k = 0; k < operation.operands.size(); ++k) {
    const Token& token = operation.operands[k];
    if (token.kind == TokenKind::ArrayStart) inArray = true;
    if (token.kind == TokenKind::ArrayEnd) inArray = false;
    if (token.kind == TokenKind::Number) {
      if (inArray)
        builder.pendingGap += token.number();
      else
        numbers.push_back(token.number());
      continue;
    }
    if (token.kind != TokenKind::LiteralString && token.kind != TokenKind::HexString) continue;
    const auto bytes = decodePdfContentStringTokenBytes(token);
    if (!bytes) return std::nullopt;
    // Glyphs must be ordered by operandIndex; each string operand takes the glyphs recorded for
    // it, and any glyph left over at the end makes the rebuild fail.
    for (; glyphIndex < glyphs.size() && glyphs[glyphIndex].operandIndex == k; ++glyphIndex) {
      const Glyph& glyph = glyphs[glyphIndex];
      if (glyph.byteEnd > bytes->size() || glyph.byteStart > glyph.byteEnd) return std::nullopt;
      if (removed[glyphIndex]) {
        if (!std::isfinite(glyph.advanceTj)) return std::nullopt;
        // TJ numbers are subtracted from the position, so the advance is subtracted: removing a
        // glyph with advance 500 leaves −500, which moves the next kept glyph forward exactly as
        // far.
        builder.pendingGap -= glyph.advanceTj;
      } else {
        builder.flushGap();
        builder.run.insert(builder.run.end(), bytes->begin() + static_cast<std::ptrdiff_t>(glyph.byteStart),
                           bytes->begin() + static_cast<std::ptrdiff_t>(glyph.byteEnd));
      }
    }
  }
  if (glyphIndex != glyphs.size()) return std::nullopt;
  const std::string array = builder.finish();
  const std::string_view op = operation.operatorWord;
  // The ' operator moved to the next line first, so T* is prepended; " also set word and character
  // spacing, so its first two numbers are restored as Tw and Tc before T*.
  if (op == "'") return "T* " + array;
  if (op == "\"") {
    std::vector<std::string> raw;
    for (const Token& token : operation.operands)
      if (token.kind == TokenKind::Number) raw.emplace_back(token.raw);
    if (raw.size() < 2) return std::nullopt;
    return raw[0] + " Tw " + raw[1] + " Tc T* " + array;
  }
  return array;
}

std::optional<std::string> planKnownGlyphText(PagePlan& plan) {
  for (const ShowOperationRecord& show : plan.walk.shows) {
    const std::vector<Glyph>& glyphs = *show.glyphs;
    std::vector<bool> removed(glyphs.size(), false);
    bool rewrite = false;
    for (size_t g = 0; g < glyphs.size(); ++g) {
      removed[g] = isGlyphRedacted(glyphs[g].quad, plan.targetRects);
      // Only a non-whitespace glyph under a box forces a rewrite, but once an operation is
      // rewritten, whitespace under a box is dropped too.
      rewrite = rewrite || (removed[g] && !glyphs[g].whitespace);
    }
    if (!rewrite) continue;
    StreamPlan& stream = plan.walk.streams[show.streamPlanIndex].plan;
    const auto source = buildMaskedShowOperationSource(stream.parsed.operations[show.operationIndex], glyphs, removed);
    // A single operation that cannot be rebuilt refuses the whole page.
    if (!source) return "text operation \"" + firstCharacters(show.text, 40) + "\" could not be rewritten safely.";
    stream.edits.operationReplacements[show.operationIndex] = *source;
  }
  return std::nullopt;
}

}  // namespace corvex::engine::redaction
