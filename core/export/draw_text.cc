#include "core/export/draw_text.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "core/export/colors.h"

namespace corvex::exporting {
namespace {

constexpr double LINE_HEIGHT_FACTOR = 1.2;
constexpr double POINTS_TO_PIXELS = 4.0 / 3.0;
constexpr Rgb01 TABLE_TEXT_COLOR{.r = 0.12, .g = 0.16, .b = 0.21};
constexpr Rgb01 TABLE_BORDER_FALLBACK{.r = 0.82, .g = 0.84, .b = 0.85};
constexpr double CELL_PADDING_X = 8;
constexpr double CELL_PADDING_Y = 4;

// "rgb(r, g, b)" / "rgba(…)" (its first three integers ÷ 255) or "#rrggbb".
std::optional<Rgb01> parseColor(std::string_view color) {
  if (color.starts_with("rgb")) {
    double parts[3];
    int found = 0;
    for (std::size_t i = color.find('('); i != std::string_view::npos && i < color.size() && found < 3; ++i) {
      if (color[i] >= '0' && color[i] <= '9') {
        int value = 0;
        while (i < color.size() && color[i] >= '0' && color[i] <= '9') value = value * 10 + (color[i++] - '0');
        while (i < color.size() && (color[i] == '.' || (color[i] >= '0' && color[i] <= '9'))) ++i;
        parts[found++] = value / 255.0;
      }
    }
    if (found == 3) return Rgb01{.r = parts[0], .g = parts[1], .b = parts[2]};
    return std::nullopt;
  }
  if (normalizeHexColor(color, "") == "") return std::nullopt;
  return hexToRgb01(color);
}

std::string fillColor(const Rgb01& c) { return pdfNumber(c.r) + " " + pdfNumber(c.g) + " " + pdfNumber(c.b) + " rg"; }
std::string strokeColor(const Rgb01& c) { return pdfNumber(c.r) + " " + pdfNumber(c.g) + " " + pdfNumber(c.b) + " RG"; }

std::string matrixOperator(double a, double b, double c, double d, double e, double f) {
  return pdfNumber(a) + " " + pdfNumber(b) + " " + pdfNumber(c) + " " + pdfNumber(d) + " " + pdfNumber(e) + " " + pdfNumber(f) + " cm";
}

std::string rotateOperator(double degrees) {
  const double r = degrees * std::numbers::pi / 180;
  return matrixOperator(std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0);
}

std::string translateOperator(double x, double y) { return matrixOperator(1, 0, 0, 1, x, y); }

// The text matrix of a line at `origin`, turned counter-clockwise by `degrees`.
std::array<double, 6> textMatrix(UserPoint origin, double degrees) {
  const double r = degrees * std::numbers::pi / 180;
  return {std::cos(r), std::sin(r), -std::sin(r), std::cos(r), origin.x, origin.y};
}

UserPoint moved(UserPoint from, UserPoint direction, double distance) {
  return {.x = from.x + direction.x * distance, .y = from.y + direction.y * distance};
}

std::string_view trimTrailingBlanks(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return text;
}

bool onlyWhiteSpace(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; });
}

void drawTextBox(PageDrawing& drawing, DocumentFonts& fonts, const TextBox& box) {
  if (onlyWhiteSpace(box.text)) return;
  auto& canvas = drawing.canvas;
  const auto& mapping = drawing.mapping;
  const double zoom = drawing.request.currentZoom > 0 ? drawing.request.currentZoom : 1;
  auto& font = getFontForText(box.text, fonts, box.fontFamily, box.fontWeight, box.fontStyle);
  const double size = box.fontSize;

  std::vector<TextLine> lines;
  double lineHeight = LINE_HEIGHT_FACTOR * size;
  if (box.visualLines && !box.visualLines->lines.empty()) {
    for (const auto& text : box.visualLines->lines) {
      const auto trimmed = trimTrailingBlanks(text);
      lines.push_back({std::string(trimmed), font.widthOfTextAtSize(trimmed, size)});
    }
    if (lines.size() > 1 && box.visualLines->lineHeight > 0) lineHeight = box.visualLines->lineHeight * mapping.scales.ky;
  } else {
    lines = splitTextIntoLines(box.text, font, size, (box.box.width - 4 / zoom) * mapping.scales.kx);
  }

  // The first baseline as the editor shows it: the view's 1-pixel border, then the line's ascent.
  const auto& display = displayFontFor(fonts, box.fontFamily, box.fontWeight, box.fontStyle);
  const double baselinePixels = firstBaselineInPixels(display, size * POINTS_TO_PIXELS * zoom) + 1;
  const auto anchor = displayToUser(mapping, {.x = box.box.x, .y = box.box.y + baselinePixels / zoom});
  const auto axes = displayAxes(mapping.rotation);
  const auto color = parseColor(box.color).value_or(Rgb01{});
  const auto resource = canvas.fontName(font.object());
  const double underlineOffset = 0.1 * size;
  const double underlineThickness = 0.05 * size;

  std::string ops = "q\n" + fillColor(color) + "\n" + strokeColor(color) + "\n";
  const auto underline = [&](UserPoint baseline, UserPoint down, UserPoint along, double width) {
    const auto from = moved(baseline, down, underlineOffset);
    const auto to = moved(from, along, width);
    ops += pdfNumber(underlineThickness) + " w\n" + pdfNumber(from.x) + " " + pdfNumber(from.y) + " m " + pdfNumber(to.x) + " " +
           pdfNumber(to.y) + " l S\n";
  };
  if (box.rotation == 0) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto origin = moved(anchor, axes.down, static_cast<double>(i) * lineHeight);
      ops += font.showText(lines[i].text, size, textMatrix(origin, axes.contentRotation), resource) + "\n";
      if (box.underline) underline(origin, axes.down, axes.along, lines[i].width);
    }
  } else {
    // Turned about the box's centre in the upright frame of the displayed page.
    double widest = 0;
    for (const auto& line : lines) widest = std::max(widest, line.width);
    const UserPoint centre{.x = anchor.x + widest / 2,
                           .y = anchor.y - static_cast<double>(lines.size()) * lineHeight / 2 + font.heightAtSize(size)};
    ops += translateOperator(anchor.x, anchor.y) + "\n" + rotateOperator(axes.contentRotation) + "\n" +
           translateOperator(-anchor.x, -anchor.y) + "\n" + translateOperator(centre.x, centre.y) + "\n" + rotateOperator(-box.rotation) +
           "\n" + translateOperator(-centre.x, -centre.y) + "\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const UserPoint origin{.x = anchor.x, .y = anchor.y - static_cast<double>(i) * lineHeight};
      ops += font.showText(lines[i].text, size, textMatrix(origin, 0), resource) + "\n";
      if (box.underline) underline(origin, {.x = 0, .y = -1}, {.x = 1, .y = 0}, lines[i].width);
    }
  }
  ops += "Q";
  canvas.append(ops);
}

void drawTable(PageDrawing& drawing, DocumentFonts& fonts, const Table& table) {
  auto& canvas = drawing.canvas;
  const auto& mapping = drawing.mapping;
  const double pointScale = std::min(mapping.scales.kx, mapping.scales.ky);
  const double size = table.fontSize * pointScale;
  const double border = table.borderWidth * pointScale;
  const auto borderColor = parseColor(table.borderColor).value_or(TABLE_BORDER_FALLBACK);
  const auto axes = displayAxes(mapping.rotation);

  std::string ops = "q\n";
  // Cells first (white, bordered), then every cell's text over them.
  std::string text;
  double top = table.y;
  for (const auto& row : table.cells) {
    if (row.empty()) continue;
    const double rowHeight = row.front().height;
    double left = table.x;
    for (const auto& cell : row) {
      const DisplayRect rect{.x = left, .y = top, .width = cell.width, .height = rowHeight};
      const auto user = displayRectToUser(mapping, rect);
      const auto rectangle =
          pdfNumber(user.x) + " " + pdfNumber(user.y) + " " + pdfNumber(user.width) + " " + pdfNumber(user.height) + " re";
      ops += "1 1 1 rg " + rectangle + " f\n";
      if (border > 0) ops += strokeColor(borderColor) + " " + pdfNumber(border) + " w " + rectangle + " S\n";
      if (!onlyWhiteSpace(cell.text)) {
        auto& font = getFontForText(cell.text, fonts, table.fontFamily, FontWeight::Normal, FontStyle::Normal);
        const auto resource = canvas.fontName(font.object());
        std::vector<std::string> lines;
        double lineHeight = LINE_HEIGHT_FACTOR * table.fontSize;
        if (cell.visualLines && !cell.visualLines->lines.empty()) {
          for (const auto& line : cell.visualLines->lines) lines.emplace_back(trimTrailingBlanks(line));
          if (lines.size() > 1 && cell.visualLines->lineHeight > 0) lineHeight = cell.visualLines->lineHeight;
        } else {
          lines.push_back(cell.text);
        }
        for (std::size_t i = 0; i < lines.size(); ++i) {
          const double baseline = top + CELL_PADDING_Y + table.fontSize + static_cast<double>(i) * lineHeight;
          if (baseline > top + rowHeight - CELL_PADDING_Y) break;
          const auto origin = displayToUser(mapping, {.x = left + CELL_PADDING_X + table.borderWidth, .y = baseline});
          text += font.showText(lines[i], size, textMatrix(origin, axes.contentRotation), resource) + "\n";
        }
      }
      left += cell.width;
    }
    top += rowHeight;
  }
  ops += fillColor(TABLE_TEXT_COLOR) + "\n" + text + "Q";
  canvas.append(ops);
}

}  // namespace

double firstBaselineInPixels(const EmbeddedFont& font, double pixelSize) {
  const double ascent = std::round(font.ascender() * pixelSize / font.unitsPerEm());
  const double descent = std::round(font.descender() * pixelSize / font.unitsPerEm());
  // The web views place the baseline at whole pixels: the half-leading plus the ascent, floored
  // (in their layout units of 1/64 pixel, so a rounding error below that does not count).
  return std::floor((LINE_HEIGHT_FACTOR * pixelSize - (ascent + descent)) / 2 + ascent + 1.0 / 128);
}

void drawTextBoxes(PageDrawing& drawing) {
  for (const auto& box : recordsOf(drawing.request.elements.annotations, drawing.originalPage)) {
    drawAlone(drawing.canvas, drawing.warnings, "Error drawing text box " + box.id + ":",
              [&] { drawTextBox(drawing, drawing.fonts, box); });
  }
}

void drawTables(PageDrawing& drawing) {
  for (const auto& table : recordsOf(drawing.request.elements.tables, drawing.originalPage)) {
    drawAlone(drawing.canvas, drawing.warnings, "Error drawing table " + table.id + ":", [&] { drawTable(drawing, drawing.fonts, table); });
  }
}

}  // namespace corvex::exporting
