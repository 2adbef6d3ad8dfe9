/*
 * Lays out and draws text boxes and tables as real text in embedded fonts. For a text box,
 * TextFonts picks a font for each character. Lines come from the editor's visual lines when given,
 * else from splitTextIntoLines at the box's width. showLine writes each line under a text matrix
 * whose origin is a baseline placed as the editor's view places it. A table fills and borders
 * every cell first and gathers all cell text in a separate string appended after them, so no later
 * cell's white fill can cover earlier text. Each box and table goes through drawAlone, so a
 * failure leaves the others drawn.
 */
#include "core/export/draw_text.h"

#include <algorithm>
#include <cmath>

#include "core/export/drawing_operators.h"
#include "core/export/text_fonts.h"
#include "core/export/text_layout.h"

namespace corvex::exporting {
namespace {

constexpr double LINE_HEIGHT_FACTOR = 1.2;
// Font sizes are in points; the web view measures in CSS pixels at 96 per 72 points, hence 4/3: 12
// points is 16 pixels.
constexpr double POINTS_TO_PIXELS = 4.0 / 3.0;
// A text box view draws its text inside a 1-pixel (transparent) border.
constexpr double VIEW_BORDER_PIXELS = 1;
constexpr Rgb01 BLACK{};  // text boxes whose colour is unreadable
constexpr Rgb01 TABLE_TEXT_COLOR{.r = 0.12, .g = 0.16, .b = 0.21};
constexpr Rgb01 TABLE_BORDER_FALLBACK{.r = 0.82, .g = 0.84, .b = 0.85};
constexpr double CELL_PADDING_X = 8;
constexpr double CELL_PADDING_Y = 4;

// The text matrix of a line at `origin`, turned counter-clockwise by `degrees`.
Matrix textMatrix(UserPoint origin, double degrees) {
  auto matrix = rotation(degrees);
  matrix.e = origin.x;
  matrix.f = origin.y;
  return matrix;
}

UserPoint moved(UserPoint from, UserPoint direction, double distance) {
  return {.x = from.x + direction.x * distance, .y = from.y + direction.y * distance};
}

// Only space, tab, CR and LF are trimmed, and only at the end; leading blanks stay part of the
// line.
std::string_view trimTrailingBlanks(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

bool onlyWhiteSpace(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; });
}

// The returned callable holds a reference to textFonts, so it must not outlive it. Here both live
// within one box or one cell.
FontForCharacter fontsOf(TextFonts& textFonts) {
  return [&textFonts](char32_t c) -> EmbeddedFont& { return textFonts.fontFor(c); };
}

// The callable keeps a reference to the canvas and names a font there only when a line actually
// uses it.
FontResourceName resourcesOf(PageCanvas& canvas) {
  return [&canvas](EmbeddedFont& font) { return canvas.fontName(font.object()); };
}

void drawTextBox(PageDrawing& drawing, DocumentFonts& fonts, const TextBox& box) {
  // An empty text also counts as white space (all_of over nothing holds), so it draws nothing and
  // names no font.
  if (onlyWhiteSpace(box.text)) return;
  auto& canvas = drawing.canvas;
  const auto& mapping = drawing.mapping;
  // A zoom of 0 or less reads as 1, since the pixel offsets below are divided by it.
  const double zoom = drawing.request.currentZoom > 0 ? drawing.request.currentZoom : 1;
  TextFonts textFonts(fonts, box.text, box.fontFamily, box.fontWeight, box.fontStyle);
  const auto fontFor = fontsOf(textFonts);
  const double size = box.fontSize;

  std::vector<LaidOutLine> lines;
  double lineHeight = LINE_HEIGHT_FACTOR * size;
  // Editor lines are kept as the editor broke them, each with trailing blanks trimmed. The
  // editor's line height counts only with more than one line and is converted to user units by ky.
  if (box.visualLines && !box.visualLines->lines.empty()) {
    for (const auto& text : box.visualLines->lines) lines.push_back(layOutLine(trimTrailingBlanks(text), fontFor));
    if (lines.size() > 1 && box.visualLines->lineHeight > 0) lineHeight = box.visualLines->lineHeight * mapping.scales.ky;
  } else {
    // Without editor lines, the text wraps at the box width less 4 screen pixels, taken back to
    // display units by the zoom. For a 200-wide box at zoom 2, that is 198 display units, times
    // kx.
    for (const auto& line : splitTextIntoLines(box.text, fontFor, size, (box.box.width - 4 / zoom) * mapping.scales.kx))
      lines.push_back(layOutLine(line.text, fontFor));
  }

  // The first line starts as the editor shows it: inside the view's 1-pixel border, its baseline
  // the line's ascent below that.
  const auto& display = displayFontFor(fonts, box.fontFamily, box.fontWeight, box.fontStyle);
  // At 12 points and zoom 1 the pixel size is 16. The view's 1-pixel border is added to the
  // baseline, and dividing by zoom turns screen pixels back into display units.
  const double baselinePixels = firstBaselineInPixels(display, size * POINTS_TO_PIXELS * zoom) + VIEW_BORDER_PIXELS;
  const auto anchor = displayToUser(mapping, {.x = box.box.x + VIEW_BORDER_PIXELS / zoom, .y = box.box.y + baselinePixels / zoom});
  // axes gives the display's down and along directions in user space and the content rotation that
  // keeps the text upright on the displayed page.
  const auto axes = displayAxes(mapping.rotation);
  const auto color = colorOr(box.color, BLACK);
  const auto resourceOf = resourcesOf(canvas);
  // At size 16 the underline lies 1.6 below the baseline and is 0.8 thick.
  const double underlineOffset = 0.1 * size;
  const double underlineThickness = 0.05 * size;

  std::string ops = "q\n" + fillColor(color) + "\n" + strokeColor(color) + "\n";
  const auto show = [&](const LaidOutLine& line, UserPoint origin, double degrees) {
    const auto operators = showLine(line, size, textMatrix(origin, degrees), resourceOf);
    if (!operators.empty()) ops += operators + "\n";
  };
  const auto underline = [&](UserPoint baseline, UserPoint down, UserPoint along, double width) {
    const auto from = moved(baseline, down, underlineOffset);
    const auto to = moved(from, along, width);
    ops += pdfNumber(underlineThickness) + " w\n" + point(from) + " m " + point(to) + " l S\n";
  };
  if (box.rotation == 0) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Line i starts i·lineHeight from the anchor along the displayed down direction, so the
      // lines follow the page's rotation.
      const auto origin = moved(anchor, axes.down, static_cast<double>(i) * lineHeight);
      show(lines[i], origin, axes.contentRotation);
      if (box.underline) underline(origin, axes.down, axes.along, lines[i].widthAt(size));
    }
  } else {
    // Turned about the box's centre in the upright frame of the displayed page.
    double widest = 0;
    // The widest line and the line count give the centre the box turns about. Its y adds the
    // primary font's height at this size to the half-height offset from the anchor.
    for (const auto& line : lines) widest = std::max(widest, line.widthAt(size));
    const UserPoint centre{.x = anchor.x + widest / 2,
                           .y = anchor.y - static_cast<double>(lines.size()) * lineHeight / 2 + textFonts.primary().heightAtSize(size)};
    // These matrices are concatenated in this order. The first three turn the frame about the
    // anchor by the content rotation, so that later work happens in the upright displayed frame.
    // The last three turn it about the centre by −rotation, because rotation() turns
    // counter-clockwise and the box's rotation is taken the other way.
    for (const auto& matrix : {translation(anchor.x, anchor.y), rotation(axes.contentRotation), translation(-anchor.x, -anchor.y),
                               translation(centre.x, centre.y), rotation(-box.rotation), translation(-centre.x, -centre.y)})
      ops += concatenate(matrix) + "\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // In the turned frame the lines step straight down in y with an unrotated text matrix, and
      // the underline runs along +x below each baseline.
      const UserPoint origin{.x = anchor.x, .y = anchor.y - static_cast<double>(i) * lineHeight};
      show(lines[i], origin, 0);
      if (box.underline) underline(origin, {.x = 0, .y = -1}, {.x = 1, .y = 0}, lines[i].widthAt(size));
    }
  }
  // Q closes the q that opened ops, so the colours, line width and cm matrices end with this box.
  ops += "Q";
  canvas.append(ops);
}

void drawTable(PageDrawing& drawing, DocumentFonts& fonts, const Table& table) {
  auto& canvas = drawing.canvas;
  const auto& mapping = drawing.mapping;
  // Only the font size and border width scale here. Cell positions, sizes and padding stay in
  // display units until displayRectToUser or displayToUser maps them.
  const double pointScale = std::min(mapping.scales.kx, mapping.scales.ky);
  const double size = table.fontSize * pointScale;
  const double border = table.borderWidth * pointScale;
  const auto borderColor = colorOr(table.borderColor, TABLE_BORDER_FALLBACK);
  const auto axes = displayAxes(mapping.rotation);
  const auto resourceOf = resourcesOf(canvas);

  std::string ops = "q\n";
  // Cells first (white, bordered), then every cell's text over them.
  std::string text;
  double top = table.y;
  for (const auto& row : table.cells) {
    // An empty row is skipped without moving top. Otherwise the first cell's height sets the whole
    // row's height.
    if (row.empty()) continue;
    const double rowHeight = row.front().height;
    double left = table.x;
    for (const auto& cell : row) {
      const DisplayRect rect{.x = left, .y = top, .width = cell.width, .height = rowHeight};
      const auto user = displayRectToUser(mapping, rect);
      const auto rectangle =
          pdfNumber(user.x) + " " + pdfNumber(user.y) + " " + pdfNumber(user.width) + " " + pdfNumber(user.height) + " re";
      ops += "1 1 1 rg " + rectangle + " f\n";
      // The border is drawn only for a positive width: 1 at a scale of 0.75 strokes 0.75 wide.
      if (border > 0) ops += strokeColor(borderColor) + " " + pdfNumber(border) + " w " + rectangle + " S\n";
      if (!onlyWhiteSpace(cell.text)) {
        TextFonts textFonts(fonts, cell.text, table.fontFamily, FontWeight::Normal, FontStyle::Normal);
        const auto fontFor = fontsOf(textFonts);
        std::vector<std::string_view> lines;
        double lineHeight = LINE_HEIGHT_FACTOR * table.fontSize;
        if (cell.visualLines && !cell.visualLines->lines.empty()) {
          for (const auto& line : cell.visualLines->lines) lines.push_back(trimTrailingBlanks(line));
          if (lines.size() > 1 && cell.visualLines->lineHeight > 0) lineHeight = cell.visualLines->lineHeight;
        } else {
          // Without editor lines, the whole cell text is a single line, with no wrapping.
          lines.push_back(cell.text);
        }
        for (std::size_t i = 0; i < lines.size(); ++i) {
          // Baselines are in display units: top + 4 + fontSize + i·lineHeight. In a 28-high row at
          // fontSize 12 the first baseline is 16, which is no more than 24 and is shown. A second
          // line at 16 + 14.4 = 30.4 is not, and neither is any line after the first that falls
          // below.
          const double baseline = top + CELL_PADDING_Y + table.fontSize + static_cast<double>(i) * lineHeight;
          if (baseline > top + rowHeight - CELL_PADDING_Y) break;
          // The text starts after the left padding plus the border width, both in display units.
          const auto origin = displayToUser(mapping, {.x = left + CELL_PADDING_X + table.borderWidth, .y = baseline});
          const auto operators = showLine(layOutLine(lines[i], fontFor), size, textMatrix(origin, axes.contentRotation), resourceOf);
          if (!operators.empty()) text += operators + "\n";
        }
      }
      left += cell.width;
    }
    top += rowHeight;
  }
  // One fill colour serves all cell text, set only after every white fill.
  ops += fillColor(TABLE_TEXT_COLOR) + "\n" + text + "Q";
  canvas.append(ops);
}

}  // namespace

double firstBaselineInPixels(const EmbeddedFont& font, double pixelSize) {
  // Ascent and descent are rounded to whole pixels separately. For an ascender of 905 and a
  // descender of 212 in 1000 units at 16 px, they give 14 and 3. Then (19.2 − 17)/2 + 14 = 15.1,
  // which is floored to 15.
  const double ascent = std::round(font.ascender() * pixelSize / font.unitsPerEm());
  const double descent = std::round(font.descender() * pixelSize / font.unitsPerEm());
  // The web views place the baseline at whole pixels: the half-leading plus the ascent, floored
  // (in their layout units of 1/64 pixel, so a rounding error below that does not count).
  return std::floor((LINE_HEIGHT_FACTOR * pixelSize - (ascent + descent)) / 2 + ascent + 1.0 / 128);
}

void drawTextBoxes(PageDrawing& drawing) {
  // The boxes are drawn in list order, each error message naming the box's id.
  for (const auto& box : recordsOf(drawing.request.elements.annotations, drawing.originalPage)) {
    drawAlone(drawing.canvas, drawing.warnings, "Error drawing text box " + box.id + ":",
              [&] { drawTextBox(drawing, drawing.fonts, box); });
  }
}

void drawTables(PageDrawing& drawing) {
  // The error message for a failing table names its id; the other tables still draw.
  for (const auto& table : recordsOf(drawing.request.elements.tables, drawing.originalPage)) {
    drawAlone(drawing.canvas, drawing.warnings, "Error drawing table " + table.id + ":", [&] { drawTable(drawing, drawing.fonts, table); });
  }
}

}  // namespace corvex::exporting
