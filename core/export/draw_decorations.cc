/*
 * Draws watermarks and page numbers onto PDF pages as text content. layOutDecoration first lays
 * out each line, either as WinAnsi bytes for the standard Helvetica or in embedded fonts.
 * textOperators then turns it into operators that are appended to a PageCanvas. drawWatermark and
 * drawPageNumber draw on a page already being exported, using its resources and fonts. The
 * applyTo…PdfDoc functions instead walk a finished document through decoratePages, which sets up
 * the fonts once, draws each listed page and finishes the fonts afterwards.
 */
#include "core/export/draw_decorations.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <utility>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include "core/export/drawing_operators.h"
#include "core/export/field_fonts.h"
#include "core/export/standard_font.h"
#include "core/util/error.h"

namespace corvex::exporting {
namespace {

// Used as the text's height when centring a rotated watermark, since glyph heights are not
// measured.
constexpr double CAP_HEIGHT_SHARE = 0.7;  // the text box's height as a share of the size
constexpr Rgb01 PAGE_NUMBER_GREY{.r = 0.3, .g = 0.3, .b = 0.3};
constexpr Rgb01 WATERMARK_GREY{.r = 0x88 / 255.0, .g = 0x88 / 255.0, .b = 0x88 / 255.0};  // the default "#888888"

// Used when the settings give a size of zero or less.
constexpr double DEFAULT_PAGE_NUMBER_SIZE = 12;

// One line of decoration text: WinAnsi bytes for the standard Helvetica, or, for text outside
// WinAnsi, the line laid out in the font list's fonts.
struct DecorationText {
  std::string winAnsi{};
  std::unique_ptr<forms::AppearanceText> script{};

  // Uses the laid-out fonts when present, otherwise Helvetica metrics of the WinAnsi bytes.
  double widthAt(double size) const { return script ? script->widthAt(size) : helveticaWidth(winAnsi, size); }
};

DecorationText layOutDecoration(PageCanvas& canvas, DocumentFonts& fonts, std::string_view text) {
  try {
    // encodeWinAnsi throws Error for text it cannot encode. Only that error type falls through to
    // the embedded fonts; any other exception propagates.
    return {.winAnsi = encodeWinAnsi(text)};
  } catch (const Error&) {
    // Not WinAnsi: the same fonts a form field value in any script is written with.
  }
  return {.script = exportAppearanceFonts(canvas.pdf(), fonts)->layOut(text)};
}

// One line of text with its baseline origin at `origin`, turned counter-clockwise by `degrees`, in
// the fill colour. Helvetica text sets the colour inside its text object; text in embedded fonts is
// placed by the graphics state (q … Q), so that nothing of it outlives the line.
std::string textOperators(PageCanvas& canvas, const DecorationFonts& fonts, const DecorationText& text, double size, const Rgb01& colour,
                          UserPoint origin, double degrees) {
  // The rotation gets the origin as its translation, so the text itself is drawn at 0,0 in the
  // turned space.
  auto turn = rotation(degrees);
  turn.e = origin.x;
  turn.f = origin.y;
  if (text.script) {
    const auto shown = text.script->show(size, 0, 0, [&canvas](QPDFObjectHandle font) { return canvas.fontName(std::move(font)); });
    return "q\n" + fillColor(colour) + "\n" + concatenate(turn) + "\n" + shown + "\nQ";
  }
  return "BT\n" + fillColor(colour) + "\n" + canvas.fontName(fonts.helvetica) + " " + pdfNumber(size) + " Tf\n" + setTextMatrix(turn) +
         "\n" + hexOperand(text.winAnsi) + " Tj\nET";
}

// Draws on each listed page of the document, each page failing alone.
template <typename Draw>
DecorationRun decoratePages(QPDF& pdf, std::span<const int> pages, FontFileReader fontFiles, const char* failure, const Draw& draw) {
  DecorationRun run;
  auto all = QPDFPageDocumentHelper(pdf).getAllPages();
  DocumentFonts embedded(pdf, std::move(fontFiles), run.warnings);
  const DecorationFonts fonts{.helvetica = newStandardHelvetica(pdf), .fonts = embedded};
  for (const int number : pages) {
    // Page numbers in the list are 1-based. Out-of-range numbers are skipped, and a number listed
    // twice is drawn twice.
    if (number < 1 || number > static_cast<int>(all.size())) continue;
    PageCanvas canvas(pdf, all[static_cast<std::size_t>(number - 1)]);
    // The total passed to draw is the document's page count, not the number of listed pages.
    drawAlone(canvas, run.warnings, failure, [&] { draw(canvas, fonts, number, static_cast<int>(all.size())); });
    canvas.finish();
  }
  // Font embedding is finished once, after all pages, and only then is the minimum PDF version
  // read from it.
  embedded.finish();
  run.minimumPdfVersion = embedded.minimumPdfVersion();
  return run;
}

}  // namespace

void drawWatermarkOnPage(PageCanvas& canvas, const DecorationFonts& fonts, const WatermarkSettings& settings) {
  const auto text = layOutDecoration(canvas, fonts.fonts, settings.text);
  const auto page = mediaBoxOf(canvas.page());
  const double size = settings.fontSize;
  const double width = text.widthAt(size);
  const double height = CAP_HEIGHT_SHARE * size;
  const double theta = -settings.rotation;  // the page's y axis points up
  const double radians = theta * std::numbers::pi / 180;
  // Moves the origin back from the page centre by half the box, turned by theta, so the box's
  // centre lands on the page centre. At rotation 0 the origin is (cx - width/2, cy - height/2). At
  // rotation 90, with sin θ = -1, it is (cx - height/2, cy + width/2) and the text runs downwards.
  const UserPoint origin{.x = page.x0 + page.width / 2 - width / 2 * std::cos(radians) + height / 2 * std::sin(radians),
                         .y = page.y0 + page.height / 2 - width / 2 * std::sin(radians) - height / 2 * std::cos(radians)};
  const auto opacity = canvas.opacityName(settings.opacity, 1);
  const auto shown = textOperators(canvas, fonts, text, size, colorOr(settings.color, WATERMARK_GREY), origin, theta);
  // The q … Q pair keeps the opacity state from reaching later content on the page.
  canvas.append("q\n" + opacity + " gs\n" + shown + "\nQ");
}

std::string pageNumberText(std::string_view format, int number, int total) {
  std::string text(format);
  // Only the first {n} and the first {total} are replaced: "Page {n} of {total}" with 3 and 10
  // gives "Page 3 of 10".
  if (const auto at = text.find("{n}"); at != std::string::npos) text.replace(at, 3, std::to_string(number));
  if (const auto at = text.find("{total}"); at != std::string::npos) text.replace(at, 7, std::to_string(total));
  return text;
}

void drawPageNumberOnPage(PageCanvas& canvas, const DecorationFonts& fonts, const PageNumberSettings& settings, int number, int total) {
  const auto text = layOutDecoration(canvas, fonts.fonts, pageNumberText(settings.format, number, total));
  const auto page = mediaBoxOf(canvas.page());
  const double size = settings.fontSize > 0 ? settings.fontSize : DEFAULT_PAGE_NUMBER_SIZE;
  const double width = text.widthAt(size);
  const double left = PAGE_NUMBER_MARGIN;
  // These are baseline origins relative to the media box, shifted by its lower-left corner below:
  // a 612-wide page and a 40-wide text give a centre x of 286.
  const double centre = (page.width - width) / 2;
  const double right = page.width - width - PAGE_NUMBER_MARGIN;
  const double bottom = PAGE_NUMBER_MARGIN;
  const double top = page.height - PAGE_NUMBER_MARGIN;
  UserPoint origin{.x = centre, .y = bottom};
  switch (settings.position) {
    case PageNumberPosition::BottomLeft:
      origin = {.x = left, .y = bottom};
      break;
    case PageNumberPosition::BottomRight:
      origin = {.x = right, .y = bottom};
      break;
    case PageNumberPosition::TopCenter:
      origin = {.x = centre, .y = top};
      break;
    case PageNumberPosition::TopLeft:
      origin = {.x = left, .y = top};
      break;
    case PageNumberPosition::TopRight:
      origin = {.x = right, .y = top};
      break;
    case PageNumberPosition::BottomCenter:
      break;
  }
  origin.x += page.x0;
  origin.y += page.y0;
  canvas.append(textOperators(canvas, fonts, text, size, PAGE_NUMBER_GREY, origin, 0));
}

void drawWatermark(PageDrawing& drawing) {
  const auto& settings = drawing.request.watermarkSettings;
  // Nothing is drawn when the watermark is disabled or its text is empty. Page numbers check only
  // `enabled`.
  if (!settings.enabled || settings.text.empty()) return;
  drawAlone(drawing.canvas, drawing.warnings, "Error applying watermark:", [&] {
    drawWatermarkOnPage(drawing.canvas, {.helvetica = drawing.resources.helvetica(), .fonts = drawing.fonts}, settings);
  });
}

void drawPageNumber(PageDrawing& drawing) {
  const auto& settings = drawing.request.pageNumberSettings;
  if (!settings.enabled) return;
  drawAlone(drawing.canvas, drawing.warnings, "Error applying page numbers:", [&] {
    drawPageNumberOnPage(drawing.canvas, {.helvetica = drawing.resources.helvetica(), .fonts = drawing.fonts}, settings,
                         drawing.outputNumber, drawing.outputCount);
  });
}

DecorationRun applyWatermarkToPdfDoc(QPDF& pdf, const WatermarkSettings& settings, std::span<const int> pages, FontFileReader fontFiles) {
  if (!settings.enabled || settings.text.empty()) return {};
  return decoratePages(pdf, pages, std::move(fontFiles), "Error applying watermark:",
                       [&](PageCanvas& canvas, const DecorationFonts& fonts, int, int) { drawWatermarkOnPage(canvas, fonts, settings); });
}

DecorationRun applyPageNumbersToPdfDoc(QPDF& pdf, const PageNumberSettings& settings, std::span<const int> pages,
                                       FontFileReader fontFiles) {
  return decoratePages(pdf, pages, std::move(fontFiles),
                       "Error applying page numbers:", [&](PageCanvas& canvas, const DecorationFonts& fonts, int number, int total) {
                         // The printed number starts at startNumber: listed page 1 with
                         // startNumber 5 prints 5, while the total stays the document's page
                         // count.
                         drawPageNumberOnPage(canvas, fonts, settings, number - 1 + settings.startNumber, total);
                       });
}

}  // namespace corvex::exporting
