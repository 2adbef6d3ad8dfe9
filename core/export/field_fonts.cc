/*
 * Supplies the text of form field appearances. Each line is first tried as WinAnsi, and a line
 * that encodes is drawn with one standard Helvetica object shared by all such lines. Any other
 * line is laid out character by character across the document's fonts for the helvetica family and
 * drawn run by run. Both line kinds answer widthAt for fitting and show for the content stream.
 * The caller's FontNamer turns each font object into its resource name.
 */
#include "core/export/field_fonts.h"

#include <algorithm>
#include <utility>

#include "core/export/drawing_operators.h"
#include "core/export/page_canvas.h"
#include "core/export/standard_font.h"
#include "core/export/text_fonts.h"
#include "core/export/text_layout.h"
#include "core/util/error.h"

namespace corvex::exporting {
namespace {

// A line standard Helvetica can encode: shown as WinAnsi bytes, measured with its metrics.
class HelveticaLine final : public forms::AppearanceText {
 public:
  HelveticaLine(std::string winAnsi, QPDFObjectHandle font) : winAnsi_(std::move(winAnsi)), font_(std::move(font)) {}

  double widthAt(double size) const override { return helveticaWidth(winAnsi_, size); }

  std::string show(double size, double x, double y, const forms::FontNamer& fontName) const override {
    // An empty line writes no text object at all, not an empty BT/ET block.
    if (winAnsi_.empty()) return "";
    // One text object: select the font at the size, move to (x, y), then show the WinAnsi bytes as
    // a hex string operand.
    return "BT\n" + fontName(font_) + " " + pdfNumber(size) + " Tf\n" + pdfNumber(x) + " " + pdfNumber(y) + " Td\n" + hexOperand(winAnsi_) +
           " Tj\nET";
  }

 private:
  std::string winAnsi_;
  QPDFObjectHandle font_;
};

// A line in the font list's fonts, chosen character by character as for a text box.
class ScriptLine final : public forms::AppearanceText {
 public:
  explicit ScriptLine(LaidOutLine line) : line_(std::move(line)) {}

  double widthAt(double size) const override { return line_.widthAt(size); }

  std::string show(double size, double x, double y, const forms::FontNamer& fontName) const override {
    // The position goes in as a translation. Each run's embedded font is named through its PDF
    // object, so the caller's resource naming covers the script fonts as well.
    return showLine(line_, size, translation(x, y), [&fontName](EmbeddedFont& font) { return fontName(font.object()); });
  }

 private:
  LaidOutLine line_;
};

class ExportAppearanceFonts final : public forms::AppearanceFonts {
 public:
  ExportAppearanceFonts(QPDF& pdf, DocumentFonts& fonts) : pdf_(&pdf), fonts_(&fonts) {}

  std::unique_ptr<forms::AppearanceText> layOut(std::string_view utf8Line) override {
    std::string winAnsi;
    bool encodable = true;
    // encodeWinAnsi throwing corvex::Error is the signal that some character lies outside WinAnsi.
    // The line then falls back to the font list instead of failing.
    try {
      winAnsi = encodeWinAnsi(utf8Line);
    } catch (const Error&) {
      encodable = false;
    }
    if (encodable) {
      // Helvetica is created at most once per ExportAppearanceFonts and shared by every WinAnsi
      // line it lays out.
      if (!helvetica_.isInitialized()) helvetica_ = newStandardHelvetica(*pdf_);
      return std::make_unique<HelveticaLine>(std::move(winAnsi), helvetica_);
    }
    TextFonts textFonts(*fonts_, utf8Line, "helvetica", FontWeight::Normal, FontStyle::Normal);
    auto line = layOutLine(utf8Line, [&textFonts](char32_t c) -> EmbeddedFont& { return textFonts.fontFor(c); });
    // A line that holds a character needsGlyph accepts, yet shaped no glyph in any run, would draw
    // nothing, so it throws instead. A line with no such character passes even with no glyphs.
    const bool anyGlyph = std::ranges::any_of(line.runs, [](const FontRun& run) { return !run.shaped.glyphs.empty(); });
    const bool anyVisible = std::ranges::any_of(line.text, needsGlyph);
    if (anyVisible && !anyGlyph) throw Error("no font can show the text");
    return std::make_unique<ScriptLine>(std::move(line));
  }

 private:
  QPDF* pdf_;
  DocumentFonts* fonts_;
  QPDFObjectHandle helvetica_{};
};

}  // namespace

// The result keeps pointers to pdf and fonts, so both must outlive it.
std::unique_ptr<forms::AppearanceFonts> exportAppearanceFonts(QPDF& pdf, DocumentFonts& fonts) {
  return std::make_unique<ExportAppearanceFonts>(pdf, fonts);
}

}  // namespace corvex::exporting
