#include "core/export/draw_decorations.h"

#include <cmath>
#include <numbers>

#include <qpdf/QPDFPageDocumentHelper.hh>

#include "core/export/drawing_operators.h"
#include "core/export/standard_font.h"

namespace corvex::exporting {
namespace {

constexpr double CAP_HEIGHT_SHARE = 0.7;  // the text box's height as a share of the size
constexpr Rgb01 PAGE_NUMBER_GREY{.r = 0.3, .g = 0.3, .b = 0.3};
constexpr Rgb01 WATERMARK_GREY{.r = 0x88 / 255.0, .g = 0x88 / 255.0, .b = 0x88 / 255.0};  // the default "#888888"

constexpr double DEFAULT_PAGE_NUMBER_SIZE = 12;

// Draws on each listed page of the document, each page failing alone.
template <typename Draw>
std::vector<std::string> decoratePages(QPDF& pdf, std::span<const int> pages, const char* failure, const Draw& draw) {
  std::vector<std::string> warnings;
  auto all = QPDFPageDocumentHelper(pdf).getAllPages();
  const auto helvetica = newStandardHelvetica(pdf);
  for (const int number : pages) {
    if (number < 1 || number > static_cast<int>(all.size())) continue;
    PageCanvas canvas(pdf, all[static_cast<std::size_t>(number - 1)]);
    drawAlone(canvas, warnings, failure, [&] { draw(canvas, helvetica, number, static_cast<int>(all.size())); });
    canvas.finish();
  }
  return warnings;
}

// One line of text with its baseline origin at `origin`, turned counter-clockwise by `degrees`.
std::string textOperators(const std::string& font, double size, const Rgb01& colour, UserPoint origin, double degrees,
                          const std::string& bytes) {
  auto turn = rotation(degrees);
  turn.e = origin.x;
  turn.f = origin.y;
  return "BT\n" + fillColor(colour) + "\n" + font + " " + pdfNumber(size) + " Tf\n" + setTextMatrix(turn) + "\n" + hexOperand(bytes) +
         " Tj\nET";
}

}  // namespace

void drawWatermarkOnPage(PageCanvas& canvas, QPDFObjectHandle helvetica, const WatermarkSettings& settings) {
  const auto bytes = encodeWinAnsi(settings.text);
  const auto page = mediaBoxOf(canvas.page());
  const double size = settings.fontSize;
  const double width = helveticaWidth(bytes, size);
  const double height = CAP_HEIGHT_SHARE * size;
  const double theta = -settings.rotation;  // the page's y axis points up
  const double radians = theta * std::numbers::pi / 180;
  const UserPoint origin{.x = page.x0 + page.width / 2 - width / 2 * std::cos(radians) + height / 2 * std::sin(radians),
                         .y = page.y0 + page.height / 2 - width / 2 * std::sin(radians) - height / 2 * std::cos(radians)};
  const auto font = canvas.fontName(std::move(helvetica));
  canvas.append("q\n" + canvas.opacityName(settings.opacity, 1) + " gs\n" +
                textOperators(font, size, colorOr(settings.color, WATERMARK_GREY), origin, theta, bytes) + "\nQ");
}

std::string pageNumberText(std::string_view format, int number, int total) {
  std::string text(format);
  if (const auto at = text.find("{n}"); at != std::string::npos) text.replace(at, 3, std::to_string(number));
  if (const auto at = text.find("{total}"); at != std::string::npos) text.replace(at, 7, std::to_string(total));
  return text;
}

void drawPageNumberOnPage(PageCanvas& canvas, QPDFObjectHandle helvetica, const PageNumberSettings& settings, int number, int total) {
  const auto bytes = encodeWinAnsi(pageNumberText(settings.format, number, total));
  const auto page = mediaBoxOf(canvas.page());
  const double size = settings.fontSize > 0 ? settings.fontSize : DEFAULT_PAGE_NUMBER_SIZE;
  const double width = helveticaWidth(bytes, size);
  const double left = PAGE_NUMBER_MARGIN;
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
  canvas.append(textOperators(canvas.fontName(std::move(helvetica)), size, PAGE_NUMBER_GREY, origin, 0, bytes));
}

void drawWatermark(PageDrawing& drawing) {
  const auto& settings = drawing.request.watermarkSettings;
  if (!settings.enabled || settings.text.empty()) return;
  drawAlone(drawing.canvas, drawing.warnings,
            "Error applying watermark:", [&] { drawWatermarkOnPage(drawing.canvas, drawing.resources.helvetica(), settings); });
}

void drawPageNumber(PageDrawing& drawing) {
  const auto& settings = drawing.request.pageNumberSettings;
  if (!settings.enabled) return;
  drawAlone(drawing.canvas, drawing.warnings, "Error applying page numbers:", [&] {
    drawPageNumberOnPage(drawing.canvas, drawing.resources.helvetica(), settings, drawing.outputNumber, drawing.outputCount);
  });
}

std::vector<std::string> applyWatermarkToPdfDoc(QPDF& pdf, const WatermarkSettings& settings, std::span<const int> pages) {
  if (!settings.enabled || settings.text.empty()) return {};
  return decoratePages(pdf, pages, "Error applying watermark:", [&](PageCanvas& canvas, QPDFObjectHandle font, int, int) {
    drawWatermarkOnPage(canvas, std::move(font), settings);
  });
}

std::vector<std::string> applyPageNumbersToPdfDoc(QPDF& pdf, const PageNumberSettings& settings, std::span<const int> pages) {
  return decoratePages(pdf, pages, "Error applying page numbers:", [&](PageCanvas& canvas, QPDFObjectHandle font, int number, int total) {
    drawPageNumberOnPage(canvas, std::move(font), settings, number - 1 + settings.startNumber, total);
  });
}

}  // namespace corvex::exporting
