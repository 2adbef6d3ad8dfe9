/*
 * Builds normal appearance streams for AcroForm widgets from their field values. frameOf reads a
 * widget's rectangle, /MK rotation and colours and its border into a WidgetFrame. Text, dropdown
 * and list widgets get a form XObject holding the frame's background and border plus a clipped,
 * marked text body laid out through AppearanceFonts. Check boxes and radio buttons get
 * ZapfDingbats on and off states and an /AS that follows the value. generateAppearancesWhereNeeded
 * picks the fields to redo: all of them under /NeedAppearances, otherwise those touched by a
 * change or lacking a normal appearance. A field that throws becomes a warning and marks the
 * outcome incomplete.
 */
#include "core/forms/field_appearances.h"

#include <qpdf/QPDFFormFieldObjectHelper.hh>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>

#include "core/pdf/pdf_number.h"
#include "core/util/error.h"

namespace corvex::forms {
namespace {

// Used as the start of auto-sizing and as the cap for auto sizes, and as the list-box size when
// /DA gives 0.
constexpr double DEFAULT_FONT_SIZE = 12;
constexpr double MIN_AUTO_FONT_SIZE = 4;
// Auto-sized multiline text shrinks in half-point steps from 12, stopping at 4.
constexpr double AUTO_SIZE_STEP = 0.5;
// Line pitch as a multiple of the font size, for multiline rows and list rows alike.
constexpr double LINE_HEIGHT_FACTOR = 1.15;
// Distance between the text and the inside of the border, as readers leave it.
constexpr double TEXT_PADDING = 2;
// The highlight readers give the selected rows of a list box.
constexpr std::string_view LIST_SELECTION_FILL = "0.6 0.75 0.87 rg";
// ZapfDingbats glyphs drawn as check marks, their advance widths (thousandths) and the height of
// their ink above the baseline.
constexpr double DINGBAT_INK_HEIGHT = 0.7;
constexpr double DINGBAT_DEFAULT_WIDTH = 800;
// '4' and 'l' are the defaults below for check boxes and radio buttons; any glyph not listed is
// sized with DINGBAT_DEFAULT_WIDTH.
constexpr std::array<std::pair<char, double>, 6> DINGBAT_WIDTHS{{{'4', 846}, {'l', 791}, {'8', 838}, {'u', 759}, {'n', 762}, {'H', 816}}};

std::string number(double value) { return pdf::formatPdfNumber(value); }

struct Box {
  double x = 0, y = 0, width = 0, height = 0;
  double right() const { return x + width; }
  double top() const { return y + height; }
};

// The "re" operator takes x, y, width and height, not two corners.
std::string rectangle(const Box& box) {
  return number(box.x) + " " + number(box.y) + " " + number(box.width) + " " + number(box.height) + " re";
}

// What the widget's default appearance string (/DA) asks for: the font size (0 = auto) and the
// text colour.
struct DefaultAppearance {
  // Stays 0 (auto) unless a non-negative Tf size is read.
  double size = 0;
  // Black grey fill when /DA names no colour.
  std::string color = "0 g";
};

// True only when strtod consumes the whole token, so "12" and "-0.5" pass while "12pt" does not.
bool isNumberToken(const std::string& token) {
  if (token.empty()) return false;
  char* end = nullptr;
  std::strtod(token.c_str(), &end);
  return end == token.c_str() + token.size();
}

// Scans /DA as a fragment of a content stream: names and numbers pile up as operands until an
// operator arrives, which reads the operands just before it and then clears them. "/Helv 9 Tf 0 0
// 1 rg" gives size 9 and colour "0 0 1 rg". A later operator of the same kind overwrites an
// earlier one, and unknown operators only clear the operands.
DefaultAppearance parseDefaultAppearance(const std::string& da) {
  DefaultAppearance result;
  std::vector<std::string> operands;
  std::size_t at = 0;
  while (at < da.size()) {
    while (at < da.size() && std::isspace(static_cast<unsigned char>(da[at]))) ++at;
    const auto start = at;
    while (at < da.size() && !std::isspace(static_cast<unsigned char>(da[at]))) ++at;
    if (start == at) break;
    const auto token = da.substr(start, at - start);
    if (token.front() == '/' || isNumberToken(token)) {
      operands.push_back(token);
      continue;
    }
    // Returns the last `count` operands as numbers, or nothing when there are too few or one is a
    // name. So "/Helv Tf" leaves the size at 0.
    const auto numbers = [&operands](std::size_t count) {
      std::vector<double> values;
      if (operands.size() < count) return values;
      for (auto i = operands.size() - count; i < operands.size(); ++i) {
        if (!isNumberToken(operands[i])) return std::vector<double>{};
        values.push_back(std::strtod(operands[i].c_str(), nullptr));
      }
      return values;
    };
    const auto colour = [&](std::size_t count, const char* op) {
      const auto values = numbers(count);
      if (values.size() != count) return;
      std::string text;
      // Components are clamped into 0..1, so "2 g" becomes "1 g".
      for (double v : values) text += number(std::clamp(v, 0.0, 1.0)) + " ";
      result.color = text + op;
    };
    if (token == "Tf") {
      const auto values = numbers(1);
      // A negative size is ignored, which keeps auto-sizing.
      if (!values.empty() && values[0] >= 0) result.size = values[0];
    } else if (token == "g") {
      colour(1, "g");
    } else if (token == "rg") {
      colour(3, "rg");
    } else if (token == "k") {
      colour(4, "k");
    }
    operands.clear();
  }
  return result;
}

// A colour array of /MK (0 components: transparent, 1 grey, 3 RGB, 4 CMYK) as a fill or stroke
// operator; nothing when transparent or unreadable.
std::optional<std::string> colorOperator(QPDFObjectHandle array, bool stroke) {
  // An empty array (transparent), two components or any non-number gives nothing; [1 0 0] with
  // stroke set gives "1 0 0 RG".
  if (!array.isArray()) return std::nullopt;
  std::vector<double> values;
  for (auto& item : array.aitems()) {
    if (!item.isNumber()) return std::nullopt;
    values.push_back(std::clamp(item.getNumericValue(), 0.0, 1.0));
  }
  const char* op = nullptr;
  if (values.size() == 1) op = stroke ? "G" : "g";
  if (values.size() == 3) op = stroke ? "RG" : "rg";
  if (values.size() == 4) op = stroke ? "K" : "k";
  if (op == nullptr) return std::nullopt;
  std::string text;
  for (double v : values) text += number(v) + " ";
  return text + op;
}

// The look of a widget: its size in the upright frame its content is drawn in, its rotation and
// its border and background.
struct WidgetFrame {
  double width = 0, height = 0;  // upright, after the /MK /R rotation
  // The /Rect size as it lies on the page, kept for the /Matrix offsets of rotated widgets.
  double rectWidth = 0, rectHeight = 0;
  // Always 0, 90, 180 or 270.
  int rotation = 0;
  std::optional<std::string> background{};
  std::optional<std::string> borderColor{};
  double borderWidth = 1;
  char borderStyle = 'S';
  // A dash array of [3] means 3 on, 3 off.
  std::vector<double> dash{3};
};

WidgetFrame frameOf(QPDFObjectHandle widget) {
  WidgetFrame frame;
  auto rect = widget.getKey("/Rect");
  // The exception is caught per field in regenerateFieldAppearances and reported as a warning.
  if (!rect.isRectangle()) throw Error("the widget has no rectangle");
  const auto r = rect.getArrayAsRectangle();
  // abs keeps the size positive when the /Rect corners are given in reverse order.
  frame.rectWidth = std::abs(r.urx - r.llx);
  frame.rectHeight = std::abs(r.ury - r.lly);
  auto mk = widget.getKey("/MK");
  if (mk.isDictionary()) {
    // Normalised to a quarter turn and rounded down: -90 gives ((-90 % 360) + 360) % 360 = 270,
    // and 100 gives 100 / 90 * 90 = 90.
    if (mk.getKey("/R").isNumber()) frame.rotation = ((static_cast<int>(mk.getKey("/R").getNumericValue()) % 360) + 360) % 360 / 90 * 90;
    frame.background = colorOperator(mk.getKey("/BG"), false);
    frame.borderColor = colorOperator(mk.getKey("/BC"), true);
  }
  // At 90 or 270 the upright content is the /Rect turned, so width and height swap.
  const bool sideways = frame.rotation == 90 || frame.rotation == 270;
  frame.width = sideways ? frame.rectHeight : frame.rectWidth;
  frame.height = sideways ? frame.rectWidth : frame.rectHeight;
  auto bs = widget.getKey("/BS");
  auto border = widget.getKey("/Border");
  if (bs.isDictionary()) {
    if (bs.getKey("/W").isNumber()) frame.borderWidth = std::max(0.0, bs.getKey("/W").getNumericValue());
    // The name keeps its leading slash, so [1] is the first letter: "/Beveled" gives 'B'.
    if (bs.getKey("/S").isName() && bs.getKey("/S").getName().size() > 1) frame.borderStyle = bs.getKey("/S").getName()[1];
    if (bs.getKey("/D").isArray()) {
      std::vector<double> dash;
      for (auto& item : bs.getKey("/D").aitems())
        if (item.isNumber()) dash.push_back(std::max(0.0, item.getNumericValue()));
      // An array without numbers keeps the default dash.
      if (!dash.empty()) frame.dash = dash;
    }
  } else if (border.isArray() && border.getArrayNItems() >= 3 && border.getArrayItem(2).isNumber()) {
    // /Border is [horizontal-radius vertical-radius width …]; only its width is used, and only
    // when /BS is absent.
    frame.borderWidth = std::max(0.0, border.getArrayItem(2).getNumericValue());
  }
  // Without a border colour nothing is stroked. Zeroing the width keeps innerBox from insetting
  // the text for an invisible border.
  if (!frame.borderColor) frame.borderWidth = 0;
  return frame;
}

// The area inside the border, where the value is drawn (and clipped to).
Box innerBox(const WidgetFrame& frame) {
  // Beveled and inset borders draw a second band of the same width inside the stroke, so the value
  // moves twice as far in. With width 1, a 100×20 frame gets an inner box of 96×16 at (2, 2).
  const double inset = (frame.borderStyle == 'B' || frame.borderStyle == 'I') ? 2 * frame.borderWidth : frame.borderWidth;
  return {.x = inset, .y = inset, .width = std::max(0.0, frame.width - 2 * inset), .height = std::max(0.0, frame.height - 2 * inset)};
}

// Background, then border, in the style /BS /S asks for.
std::string frameOperators(const WidgetFrame& frame) {
  std::string ops;
  const Box all{.width = frame.width, .height = frame.height};
  if (frame.background) ops += *frame.background + "\n" + rectangle(all) + " f\n";
  if (!frame.borderColor || frame.borderWidth <= 0) return ops;
  const double bw = frame.borderWidth;
  // A stroke is centred on its path, so the path sits half a width in to keep the whole line
  // inside the frame.
  const double half = bw / 2;
  ops += *frame.borderColor + "\n" + number(bw) + " w\n";
  // Underline draws a single line along the bottom and no rectangle or bevel.
  if (frame.borderStyle == 'U') return ops + "0 " + number(half) + " m " + number(frame.width) + " " + number(half) + " l S\n";
  if (frame.borderStyle == 'D') {
    ops += "[";
    for (std::size_t i = 0; i < frame.dash.size(); ++i) ops += (i ? " " : "") + number(frame.dash[i]);
    // With the default dash this writes "[3] 0 d", the dash array with phase 0.
    ops += "] 0 d\n";
  }
  ops += rectangle({.x = half, .y = half, .width = frame.width - bw, .height = frame.height - bw}) + " S\n";
  if (frame.borderStyle == 'B' || frame.borderStyle == 'I') {
    // The raised (beveled) or sunken (inset) edge inside the border: light on the top and left,
    // darker on the bottom and right, the other way round for inset.
    const std::string light = frame.borderStyle == 'B' ? "1 g" : "0.5 g";
    const std::string dark = "0.75 g";
    const double w = frame.width, h = frame.height;
    const auto polygon = [&](const std::vector<std::pair<double, double>>& points) {
      std::string path;
      for (std::size_t i = 0; i < points.size(); ++i)
        path += number(points[i].first) + " " + number(points[i].second) + (i ? " l " : " m ");
      return path + "f\n";
    };
    // The light band covers the left and top between the stroke at bw and the inner edge at 2·bw;
    // the dark polygon covers the right and bottom.
    ops += light + "\n" +
           polygon({{bw, bw}, {bw, h - bw}, {w - bw, h - bw}, {w - 2 * bw, h - 2 * bw}, {2 * bw, h - 2 * bw}, {2 * bw, 2 * bw}});
    ops +=
        dark + "\n" + polygon({{w - bw, h - bw}, {w - bw, bw}, {bw, bw}, {2 * bw, 2 * bw}, {w - 2 * bw, 2 * bw}, {w - 2 * bw, h - 2 * bw}});
  }
  return ops;
}

// Resource names for the fonts one appearance stream shows text in.
class StreamFonts {
 public:
  // Returns the earlier name for a font object already seen, compared by object identity, and the
  // next /F number otherwise. The lambda captures this, so the StreamFonts must outlive every use
  // of the namer.
  FontNamer namer() {
    return [this](QPDFObjectHandle font) {
      for (const auto& [object, name] : fonts_)
        if (object.isSameObjectAs(font)) return name;
      auto name = "/F" + std::to_string(fonts_.size() + 1);
      fonts_.emplace_back(font, name);
      return name;
    };
  }
  // Registers a font under a fixed name, as with /ZaDb for check marks, without numbering it.
  void add(QPDFObjectHandle font, std::string name) { fonts_.emplace_back(std::move(font), std::move(name)); }
  QPDFObjectHandle resources() const {
    auto resources = QPDFObjectHandle::newDictionary();
    // With no fonts the stream still gets an empty /Resources dictionary.
    if (fonts_.empty()) return resources;
    auto fonts = QPDFObjectHandle::newDictionary();
    for (const auto& [object, name] : fonts_) fonts.replaceKey(name, object);
    resources.replaceKey("/Font", fonts);
    return resources;
  }

 private:
  std::vector<std::pair<QPDFObjectHandle, std::string>> fonts_{};
};

// A form XObject of the widget's frame; /Matrix turns the upright content onto a rotated widget.
QPDFObjectHandle newAppearance(QPDF& pdf, const WidgetFrame& frame, const std::string& content, const StreamFonts& fonts) {
  auto stream = QPDFObjectHandle::newStream(&pdf, content);
  auto dict = stream.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  dict.replaceKey("/BBox", QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
                               QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newReal(frame.width, 4),
                               QPDFObjectHandle::newReal(frame.height, 4)}));
  if (frame.rotation != 0) {
    const double w = frame.rectWidth, h = frame.rectHeight;
    std::array<double, 6> m{};
    if (frame.rotation == 90) m = {0, 1, -1, 0, w, 0};
    if (frame.rotation == 180) m = {-1, 0, 0, -1, w, h};
    if (frame.rotation == 270) m = {0, -1, 1, 0, 0, h};
    std::vector<QPDFObjectHandle> items;
    for (double v : m) items.push_back(QPDFObjectHandle::newReal(v, 4));
    dict.replaceKey("/Matrix", QPDFObjectHandle::newArray(items));
  }
  dict.replaceKey("/Resources", fonts.resources());
  return stream;
}

// Marked text content clipped to the inner box, as readers expect to find a field's value.
std::string textContent(const WidgetFrame& frame, const Box& inner, const std::string& body) {
  // "/Tx BMC … EMC" marks the variable text, and "W n" clips it to the inner box. The frame is
  // drawn first, outside the clip.
  return frameOperators(frame) + "/Tx BMC\nq\n" + rectangle(inner) + " W n\n" + body + "Q\nEMC\n";
}

// ---- Text of the values --------------------------------------------------------------------

std::size_t characterCount(std::string_view utf8) {
  // Counts bytes that are not UTF-8 continuation bytes (10xxxxxx), so "né", which is 3 bytes,
  // counts as 2 characters.
  return static_cast<std::size_t>(std::ranges::count_if(utf8, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::vector<std::string> characters(std::string_view utf8) {
  std::vector<std::string> result;
  for (char c : utf8) {
    // A continuation byte joins the character before it; a stray one at the very start opens its
    // own character.
    if (result.empty() || (static_cast<unsigned char>(c) & 0xC0) != 0x80) result.emplace_back();
    result.back().push_back(c);
  }
  return result;
}

// Splits at CR, LF or CR LF and turns tabs into spaces, so "a\r\nb\n" gives "a", "b", "". At least
// one paragraph is always returned.
std::vector<std::string> paragraphs(std::string_view text) {
  std::vector<std::string> result(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      result.emplace_back();
    } else {
      result.back().push_back(text[i] == '\t' ? ' ' : text[i]);
    }
  }
  return result;
}

// One line of a value: no line breaks, tabs as spaces.
std::string oneLine(std::string_view text) {
  std::string line;
  // Paragraphs are joined with one space: "a\nb" becomes "a b".
  for (const auto& part : paragraphs(text)) line += (line.empty() ? "" : " ") + part;
  return line;
}

double widthOf(AppearanceFonts& fonts, const std::string& text, double size) {
  // Empty text is 0 wide without being laid out.
  return text.empty() ? 0 : fonts.layOut(text)->widthAt(size);
}

// Lines of a multiline value: line feeds kept, words wrapped within `maxWidth`, a word wider than
// that broken between characters.
std::vector<std::string> wrapText(AppearanceFonts& fonts, std::string_view text, double size, double maxWidth) {
  // Words are split at single spaces, so a run of spaces yields empty words that still add spaces.
  // The loop runs while at ≤ size so the word after the last space is handled. With a width
  // fitting "hello" but not "hello world", the paragraph gives the lines "hello" and "world".
  std::vector<std::string> lines;
  for (const auto& paragraph : paragraphs(text)) {
    std::string current;
    bool started = false;
    std::size_t at = 0;
    while (at <= paragraph.size()) {
      const auto space = std::min(paragraph.find(' ', at), paragraph.size());
      const auto word = paragraph.substr(at, space - at);
      at = space + 1;
      const auto candidate = started ? current + " " + word : word;
      if (widthOf(fonts, candidate, size) <= maxWidth) {
        current = candidate;
        started = true;
        continue;
      }
      if (started) lines.push_back(current);
      current.clear();
      for (const auto& c : characters(word)) {
        // A line is closed only when it already holds something, so each line gets at least one
        // character even if that character is wider than maxWidth.
        if (!current.empty() && widthOf(fonts, current + c, size) > maxWidth) {
          lines.push_back(current);
          current.clear();
        }
        current += c;
      }
      started = true;
    }
    // Each paragraph closes its last line; an empty paragraph adds an empty line, which keeps
    // blank lines of the value.
    lines.push_back(current);
  }
  return lines;
}

struct TextSettings {
  DefaultAppearance appearance{};
  // /Q: 0 left, 1 centred, 2 right.
  int quadding = 0;
  int flags = 0;
  // 0 means no /MaxLen, which turns comb layout off.
  int maxLen = 0;
};

double alignedX(const Box& inner, double width, int quadding) {
  // Centring uses the whole inner width with no padding; left and right keep TEXT_PADDING from the
  // edge.
  if (quadding == 1) return inner.x + (inner.width - width) / 2;
  if (quadding == 2) return inner.right() - TEXT_PADDING - width;
  return inner.x + TEXT_PADDING;
}

// Baseline that centres a line of `size` vertically in a band.
double centredBaseline(AppearanceFonts& fonts, double bottom, double height, double size) {
  // Centres the span from descent below the baseline to ascent above it. With ascent 0.9, descent
  // 0.2, size 10 and a band from 0 that is 20 tall, the baseline is (20 − 11) / 2 + 2 = 6.5.
  return bottom + (height - (fonts.ascent() + fonts.descent()) * size) / 2 + fonts.descent() * size;
}

std::string singleLineBody(AppearanceFonts& fonts, const std::string& text, const Box& inner, const TextSettings& settings,
                           const FontNamer& namer) {
  if (text.empty()) return "";
  const auto line = fonts.layOut(text);
  double size = settings.appearance.size;
  const double available = inner.width - 2 * TEXT_PADDING;
  if (size <= 0) {
    // The auto size is the smaller of 12 and what fits the padded height, then shrinks in
    // proportion when too wide, never below 1. For a 96×16 inner box with ascent plus descent 1.1,
    // the height allows (16 − 4) / 1.1 ≈ 10.9. Text 120 wide at that size, with 92 available, ends
    // at 10.9 × 92 / 120 ≈ 8.36.
    size = std::min(DEFAULT_FONT_SIZE, (inner.height - 2 * TEXT_PADDING) / (fonts.ascent() + fonts.descent()));
    const double width = line->widthAt(size);
    if (width > available && width > 0) size *= available / width;
    size = std::max(size, 1.0);
  }
  const double width = line->widthAt(size);
  const auto shown =
      line->show(size, alignedX(inner, width, settings.quadding), centredBaseline(fonts, inner.y, inner.height, size), namer);
  // When show yields nothing, the colour operator is left out too, and the body is empty.
  return shown.empty() ? "" : settings.appearance.color + "\n" + shown + "\n";
}

std::string multilineBody(AppearanceFonts& fonts, const std::string& text, const Box& inner, const TextSettings& settings,
                          const FontNamer& namer) {
  if (text.empty()) return "";
  const double maxWidth = inner.width - 2 * TEXT_PADDING;
  double size = settings.appearance.size;
  std::vector<std::string> lines;
  if (size > 0) {
    lines = wrapText(fonts, text, size, maxWidth);
  } else {
    // Tries 12, 11.5, 11 … and rewraps each time until the lines fit the padded height. It stops
    // at 4 even when they still overflow, and the clip cuts the rest.
    for (size = DEFAULT_FONT_SIZE;; size -= AUTO_SIZE_STEP) {
      lines = wrapText(fonts, text, size, maxWidth);
      const double needed = static_cast<double>(lines.size()) * LINE_HEIGHT_FACTOR * size;
      if (needed <= inner.height - 2 * TEXT_PADDING || size <= MIN_AUTO_FONT_SIZE) break;
    }
  }
  std::string body = settings.appearance.color + "\n";
  // The first baseline sits one ascent below the padded top.
  double baseline = inner.top() - TEXT_PADDING - fonts.ascent() * size;
  for (const auto& lineText : lines) {
    if (baseline + fonts.ascent() * size < inner.y) break;  // the rest is below the field
    // An empty line is not drawn but still moves the baseline down, so blank lines keep their
    // space.
    if (!lineText.empty()) {
      const auto line = fonts.layOut(lineText);
      const auto shown = line->show(size, alignedX(inner, line->widthAt(size), settings.quadding), baseline, namer);
      if (!shown.empty()) body += shown + "\n";
    }
    baseline -= LINE_HEIGHT_FACTOR * size;
  }
  return body;
}

// One character centred in each of MaxLen cells across the field.
std::string combBody(AppearanceFonts& fonts, const std::string& text, const Box& inner, const TextSettings& settings,
                     const FontNamer& namer) {
  // The caller takes this path only with maxLen > 0, so the division by cells is never by zero.
  const auto cells = static_cast<std::size_t>(settings.maxLen);
  const double cellWidth = inner.width / static_cast<double>(cells);
  auto shown = characters(text);
  // Characters past MaxLen are dropped.
  if (shown.size() > cells) shown.resize(cells);
  if (shown.empty()) return "";
  std::vector<std::unique_ptr<AppearanceText>> laidOut;
  for (const auto& c : shown) laidOut.push_back(fonts.layOut(c));
  double size = settings.appearance.size;
  if (size <= 0) {
    size = std::min(DEFAULT_FONT_SIZE, (inner.height - 2 * TEXT_PADDING) / (fonts.ascent() + fonts.descent()));
    for (const auto& line : laidOut) {
      const double width = line->widthAt(size);
      // Each character too wide for its cell shrinks the size further, so the widest one ends up
      // fitting.
      if (width > cellWidth && width > 0) size *= cellWidth / width;
    }
    size = std::max(size, 1.0);
  }
  std::string body = settings.appearance.color + "\n";
  const double baseline = centredBaseline(fonts, inner.y, inner.height, size);
  for (std::size_t i = 0; i < laidOut.size(); ++i) {
    // Centred in cell i: with inner.x 2, cellWidth 10 and a glyph 6 wide, cell 2 places it at 2 +
    // 20 + 2 = 24.
    const double x = inner.x + cellWidth * static_cast<double>(i) + (cellWidth - laidOut[i]->widthAt(size)) / 2;
    const auto ops = laidOut[i]->show(size, x, baseline, namer);
    if (!ops.empty()) body += ops + "\n";
  }
  return body;
}

// Dividers between the cells of a comb field, in the border's colour.
std::string combDividers(const WidgetFrame& frame, const Box& inner, int cells) {
  // Needs a visible border and at least 2 cells: n cells get n − 1 lines.
  if (!frame.borderColor || frame.borderWidth <= 0 || cells < 2) return "";
  // Its own q … Q keeps this line width and colour from reaching later content.
  std::string ops = "q\n" + *frame.borderColor + "\n" + number(frame.borderWidth) + " w\n";
  const double cellWidth = inner.width / cells;
  for (int i = 1; i < cells; ++i) {
    const double x = inner.x + cellWidth * i;
    ops += number(x) + " " + number(inner.y) + " m " + number(x) + " " + number(inner.top()) + " l S\n";
  }
  return ops + "Q\n";
}

// ---- Field values ----------------------------------------------------------------------------

std::string textOf(QPDFObjectHandle value) {
  // getUTF8Value decodes a PDF text string; a name loses its leading slash.
  if (value.isString()) return value.getUTF8Value();
  if (value.isName()) return value.getName().substr(1);
  if (value.isStream()) {
    // A value held in a stream is read fully decoded and taken as a PDF text string.
    const auto data = value.getStreamData(qpdf_dl_generalized);
    return QPDFObjectHandle::newString(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize())).getUTF8Value();
  }
  return "";
}

// Items of an array that are neither strings nor names are skipped.
std::vector<std::string> selectedValues(QPDFObjectHandle value) {
  std::vector<std::string> result;
  if (value.isArray()) {
    for (auto& item : value.aitems())
      if (item.isString() || item.isName()) result.push_back(textOf(item));
  } else if (value.isString() || value.isName()) {
    result.push_back(textOf(value));
  }
  return result;
}

struct ChoiceOption {
  std::string exportValue{};
  std::string display{};
};

std::vector<ChoiceOption> choiceOptions(QPDFFormFieldObjectHelper& field) {
  std::vector<ChoiceOption> options;
  auto opt = field.getInheritableFieldValue("/Opt");
  if (!opt.isArray()) return options;
  // Items are [export display] pairs or single strings that serve as both; a one-item array is
  // taken the same way.
  for (auto& item : opt.aitems()) {
    if (item.isArray() && item.getArrayNItems() >= 2) {
      options.push_back({textOf(item.getArrayItem(0)), textOf(item.getArrayItem(1))});
    } else if (item.isArray() && item.getArrayNItems() == 1) {
      options.push_back({textOf(item.getArrayItem(0)), textOf(item.getArrayItem(0))});
    } else {
      options.push_back({textOf(item), textOf(item)});
    }
  }
  return options;
}

int inheritedInt(QPDFFormFieldObjectHelper& field, const std::string& key, int fallback) {
  auto value = field.getInheritableFieldValue(key);
  // A real number is truncated toward zero; anything but a number gives the fallback.
  return value.isNumber() ? static_cast<int>(value.getNumericValue()) : fallback;
}

TextSettings settingsOf(QPDFFormFieldObjectHelper& widget, const FormField& field) {
  // /Q is clamped, so 3 aligns right and −1 aligns left.
  return {.appearance = parseDefaultAppearance(widget.getDefaultAppearance()),
          .quadding = std::clamp(widget.getQuadding(), 0, 2),
          .flags = field.flags,
          .maxLen = inheritedInt(widget, "/MaxLen", 0)};
}

// ---- Appearances of the field kinds ---------------------------------------------------------

void setNormalAppearance(QPDFObjectHandle widget, QPDFObjectHandle normal) {
  // A fresh dictionary: a stale down or rollover appearance could still show an old value.
  auto ap = QPDFObjectHandle::newDictionary();
  // Only /N is set, so no down or rollover appearance survives.
  ap.replaceKey("/N", normal);
  widget.replaceKey("/AP", ap);
}

QPDFObjectHandle textAppearance(QPDF& pdf, AppearanceFonts& fonts, const FormField& field, QPDFObjectHandle widget) {
  QPDFFormFieldObjectHelper helper(widget);
  const auto frame = frameOf(widget);
  const auto inner = innerBox(frame);
  const auto settings = settingsOf(helper, field);
  auto value = textOf(helper.getInheritableFieldValue("/V"));
  // A password is never written into the page: one asterisk per character stands for it.
  if ((settings.flags & FLAG_PASSWORD) != 0) value = std::string(characterCount(value), '*');
  // One StreamFonts per appearance, so /F numbering starts at /F1 in each stream.
  StreamFonts streamFonts;
  const auto namer = streamFonts.namer();
  // Comb needs MaxLen and no multiline flag; a multiline comb field is laid out as multiline.
  const bool comb = (settings.flags & FLAG_COMB) != 0 && (settings.flags & FLAG_MULTILINE) == 0 && settings.maxLen > 0;
  std::string body;
  std::string dividers;
  if (comb) {
    body = combBody(fonts, oneLine(value), inner, settings, namer);
    dividers = combDividers(frame, inner, settings.maxLen);
  } else if ((settings.flags & FLAG_MULTILINE) != 0) {
    body = multilineBody(fonts, value, inner, settings, namer);
  } else {
    body = singleLineBody(fonts, oneLine(value), inner, settings, namer);
  }
  return newAppearance(pdf, frame, dividers + textContent(frame, inner, body), streamFonts);
}

QPDFObjectHandle dropdownAppearance(QPDF& pdf, AppearanceFonts& fonts, const FormField& field, QPDFObjectHandle widget) {
  QPDFFormFieldObjectHelper helper(widget);
  const auto frame = frameOf(widget);
  const auto inner = innerBox(frame);
  const auto settings = settingsOf(helper, field);
  const auto selected = selectedValues(helper.getInheritableFieldValue("/V"));
  // A value found among the /Opt export values shows that option's display text. Otherwise it is
  // shown as it is, and only the first selected value counts. When several options share the
  // export value, the last one's text wins.
  std::string shown = selected.empty() ? "" : selected.front();
  for (const auto& option : choiceOptions(helper))
    if (!selected.empty() && option.exportValue == selected.front()) shown = option.display;
  StreamFonts streamFonts;
  const auto body = singleLineBody(fonts, oneLine(shown), inner, settings, streamFonts.namer());
  return newAppearance(pdf, frame, textContent(frame, inner, body), streamFonts);
}

QPDFObjectHandle listAppearance(QPDF& pdf, AppearanceFonts& fonts, const FormField& field, QPDFObjectHandle widget) {
  QPDFFormFieldObjectHelper helper(widget);
  const auto frame = frameOf(widget);
  const auto inner = innerBox(frame);
  const auto settings = settingsOf(helper, field);
  const auto options = choiceOptions(helper);
  const auto selected = selectedValues(helper.getInheritableFieldValue("/V"));
  std::vector<bool> chosen(options.size(), false);
  // A row is chosen when its export value is in /V or its index is in /I; negative or out-of-range
  // /I entries are ignored.
  for (std::size_t i = 0; i < options.size(); ++i) chosen[i] = std::ranges::find(selected, options[i].exportValue) != selected.end();
  if (auto indices = helper.getInheritableFieldValue("/I"); indices.isArray())
    for (auto& index : indices.aitems())
      if (index.isInteger() && index.getIntValue() >= 0 && static_cast<std::size_t>(index.getIntValue()) < options.size())
        chosen[static_cast<std::size_t>(index.getIntValue())] = true;
  // List rows are not auto-sized: a /DA size of 0 gives 12.
  const double size = settings.appearance.size > 0 ? settings.appearance.size : DEFAULT_FONT_SIZE;
  const double rowHeight = LINE_HEIGHT_FACTOR * size;
  StreamFonts streamFonts;
  const auto namer = streamFonts.namer();
  std::string highlights;
  std::string text = settings.appearance.color + "\n";
  double top = inner.top();
  // Rows start at /TI, with a negative value taken as 0. They go on while the next row's top is
  // still above the inner bottom, so the last row may be cut by the clip.
  for (auto i = static_cast<std::size_t>(std::max(0, inheritedInt(helper, "/TI", 0))); i < options.size() && top > inner.y; ++i) {
    const double bottom = top - rowHeight;
    // Highlights are gathered apart and placed before all labels, so no fill covers text.
    if (chosen[i]) highlights += std::string(LIST_SELECTION_FILL) + "\n" + rectangle({inner.x, bottom, inner.width, rowHeight}) + " f\n";
    const auto label = oneLine(options[i].display);
    if (!label.empty()) {
      const auto ops = fonts.layOut(label)->show(size, inner.x + TEXT_PADDING, centredBaseline(fonts, bottom, rowHeight, size), namer);
      if (!ops.empty()) text += ops + "\n";
    }
    top = bottom;
  }
  return newAppearance(pdf, frame, textContent(frame, inner, highlights + text), streamFonts);
}

// The form's ZapfDingbats font in its default resources (/DR /Font /ZaDb), added when missing.
QPDFObjectHandle zapfDingbats(QPDF& pdf) {
  auto acroForm = pdf.getRoot().getKey("/AcroForm");
  // Caught per field and reported as that field's warning.
  if (!acroForm.isDictionary()) throw Error("the document has no form");
  auto dr = acroForm.getKey("/DR");
  if (!dr.isDictionary()) {
    dr = QPDFObjectHandle::newDictionary();
    acroForm.replaceKey("/DR", dr);
  }
  auto fonts = dr.getKey("/Font");
  if (!fonts.isDictionary()) {
    fonts = QPDFObjectHandle::newDictionary();
    dr.replaceKey("/Font", fonts);
  }
  auto font = fonts.getKey("/ZaDb");
  if (font.isDictionary()) return font;
  // A /ZaDb dictionary already in /DR is reused as it is. Otherwise the standard ZapfDingbats
  // Type1 font is added once and shared by every check mark.
  font = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>"));
  fonts.replaceKey("/ZaDb", font);
  return font;
}

// The state name of a widget's on appearance in a dictionary of states, or "".
std::string onStateIn(QPDFObjectHandle states) {
  // Any key other than /Off is taken as the on state. getKeys returns a sorted set, so with
  // several the alphabetically first is chosen.
  if (!states.isDictionary()) return "";
  for (const auto& key : states.getKeys())
    if (key != "/Off") return key;
  return "";
}

// The name a created on state takes: the widget's index when the field lists export values
// (/Opt), else a state the widget already names, else the field's value or /Yes.
std::string newOnState(QPDFFormFieldObjectHelper& helper, QPDFObjectHandle widget, const FormField& field, std::size_t index) {
  // With /Opt, each widget's state is its index: the third widget becomes /2.
  if (auto opt = helper.getInheritableFieldValue("/Opt"); opt.isArray() && index < static_cast<std::size_t>(opt.getArrayNItems()))
    return "/" + std::to_string(index);
  auto ap = widget.getKey("/AP");
  if (ap.isDictionary()) {
    const auto down = onStateIn(ap.getKey("/D"));
    if (!down.empty()) return down;
  }
  auto as = widget.getKey("/AS");
  if (as.isName() && as.getName() != "/Off") return as.getName();
  auto value = helper.getInheritableFieldValue("/V");
  // Only a check box takes /V as its state name; a radio group of several widgets gets /Choice1,
  // /Choice2 … by position, so each widget has a state of its own.
  if (field.kind == FieldKind::Checkbox && value.isName() && value.getName() != "/Off") return value.getName();
  if (field.kind == FieldKind::RadioGroup && field.widgets.size() > 1) return "/Choice" + std::to_string(index + 1);
  return "/Yes";
}

double dingbatWidth(char c) {
  for (const auto& [glyph, width] : DINGBAT_WIDTHS)
    if (glyph == c) return width / 1000;
  return DINGBAT_DEFAULT_WIDTH / 1000;
}

// Sets /AS from the field's value; creates on and off appearances for a widget that has none.
bool buttonAppearances(QPDF& pdf, const FormField& field, QPDFObjectHandle widget, std::size_t index) {
  QPDFFormFieldObjectHelper helper(widget);
  auto ap = widget.getKey("/AP");
  auto value = helper.getInheritableFieldValue("/V");
  // Any /V that is not a name counts as off.
  const std::string current = value.isName() ? value.getName() : "/Off";
  const auto existing = ap.isDictionary() ? onStateIn(ap.getKey("/N")) : "";
  if (!existing.empty()) {
    // A widget that already has an on state keeps its appearances, and only /AS is set: on when /V
    // names that state, /Off otherwise. Returns false because nothing new was made.
    widget.replaceKey("/AS", QPDFObjectHandle::newName(current == existing ? existing : "/Off"));
    return false;
  }
  const auto onState = newOnState(helper, widget, field, index);
  const auto frame = frameOf(widget);
  const auto inner = innerBox(frame);
  const auto appearance = parseDefaultAppearance(helper.getDefaultAppearance());
  // The /MK /CA caption, when present, replaces the default glyph with its first byte.
  std::string glyph = field.kind == FieldKind::RadioGroup ? "l" : "4";
  if (auto mk = widget.getKey("/MK"); mk.isDictionary() && mk.getKey("/CA").isString() && !mk.getKey("/CA").getStringValue().empty())
    glyph = mk.getKey("/CA").getStringValue().substr(0, 1);
  const double glyphWidth = dingbatWidth(glyph.front());
  double size = appearance.size;
  // 80% of the largest size at which both the ink height and the advance fit. For a 16×16 inner
  // box and '4', min(16 / 0.7 ≈ 22.9, 16 / 0.846 ≈ 18.9) × 0.8 ≈ 15.1.
  if (size <= 0) size = 0.8 * std::min(inner.height / DINGBAT_INK_HEIGHT, inner.width / glyphWidth);
  const double x = inner.x + (inner.width - glyphWidth * size) / 2;
  // Centres the ink height, not the font's ascent and descent.
  const double y = inner.y + (inner.height - DINGBAT_INK_HEIGHT * size) / 2;
  StreamFonts onFonts;
  onFonts.add(zapfDingbats(pdf), "/ZaDb");
  const std::string mark = "q\n" + appearance.color + "\nBT\n/ZaDb " + number(size) + " Tf\n" + number(x) + " " + number(y) + " Td\n" +
                           QPDFObjectHandle::newString(glyph).unparseBinary() + " Tj\nET\nQ\n";
  auto states = QPDFObjectHandle::newDictionary();
  states.replaceKey(onState, newAppearance(pdf, frame, frameOperators(frame) + mark, onFonts));
  // The off state draws only the frame.
  states.replaceKey("/Off", newAppearance(pdf, frame, frameOperators(frame), StreamFonts{}));
  setNormalAppearance(widget, states);
  // The widget turns on only when /V names exactly the state just made.
  widget.replaceKey("/AS", QPDFObjectHandle::newName(current == onState ? onState : "/Off"));
  return true;
}

// New appearances for every widget of one field; the number of widgets given one.
int generateField(QPDF& pdf, AppearanceFonts& fonts, const FormField& field) {
  int generated = 0;
  for (std::size_t i = 0; i < field.widgets.size(); ++i) {
    auto widget = field.widgets[i];
    // Entries that are not dictionaries are skipped without counting.
    if (!widget.isDictionary()) continue;
    switch (field.kind) {
      case FieldKind::Signature:
      case FieldKind::Button:
        // Signatures and push buttons are left as they are; the whole field returns 0 at its first
        // dictionary widget.
        return 0;
      case FieldKind::Checkbox:
      case FieldKind::RadioGroup:
        if (buttonAppearances(pdf, field, widget, i)) ++generated;
        continue;
      default:
        break;
    }
    const auto frame = frameOf(widget);
    if (frame.width <= 0 || frame.height <= 0) continue;  // nothing of a field without area shows
    QPDFObjectHandle normal;
    if (field.kind == FieldKind::Text) normal = textAppearance(pdf, fonts, field, widget);
    if (field.kind == FieldKind::Dropdown) normal = dropdownAppearance(pdf, fonts, field, widget);
    if (field.kind == FieldKind::OptionList) normal = listAppearance(pdf, fonts, field, widget);
    setNormalAppearance(widget, normal);
    ++generated;
  }
  return generated;
}

bool hasNormalAppearance(QPDFObjectHandle widget) {
  auto ap = widget.getKey("/AP");
  if (!ap.isDictionary()) return false;
  auto normal = ap.getKey("/N");
  // A non-empty state dictionary, as buttons use, counts as an appearance just like a stream.
  return normal.isStream() || (normal.isDictionary() && !normal.getKeys().empty());
}

bool touches(const FormField& field, const std::set<QPDFObjGen>& changed) {
  // A field counts as changed when its own object or any of its widgets is in the set.
  if (changed.contains(field.object.getObjGen())) return true;
  return std::ranges::any_of(field.widgets, [&changed](const QPDFObjectHandle& widget) { return changed.contains(widget.getObjGen()); });
}

}  // namespace

// Each field runs on its own. An exception from one, such as a widget without /Rect, becomes a
// warning naming that field, and the remaining fields still run. `generated` counts only widgets
// given newly built appearances.
AppearanceOutcome regenerateFieldAppearances(QPDF& pdf, AppearanceFonts& fonts, const std::vector<FormField>& fields) {
  AppearanceOutcome outcome;
  for (const auto& field : fields) {
    try {
      outcome.generated += generateField(pdf, fonts, field);
    } catch (const std::exception& failure) {
      outcome.warnings.push_back("Field appearance for " + field.name + " could not be generated: " + failure.what());
      outcome.complete = false;
    }
  }
  return outcome;
}

AppearanceOutcome generateAppearancesWhereNeeded(QPDF& pdf, AppearanceFonts& fonts, const std::set<QPDFObjGen>& changed) {
  auto acroForm = pdf.getRoot().getKey("/AcroForm");
  if (!acroForm.isDictionary()) return {};
  auto listing = listFormFields(pdf);
  // A field listing that fails gives an incomplete outcome with no warnings and nothing generated.
  if (listing.error) return {.complete = false};
  auto need = acroForm.getKey("/NeedAppearances");
  if (need.isBool() && need.getBoolValue()) {
    auto outcome = regenerateFieldAppearances(pdf, fonts, listing.fields);
    // The flag is removed only when every field succeeded; otherwise it stays, still asking
    // readers to build appearances.
    if (outcome.complete) acroForm.removeKey("/NeedAppearances");
    return outcome;
  }
  std::vector<FormField> needed;
  // Without the flag, only fields that changed or have a widget lacking a normal appearance are
  // redone; every other appearance is kept as it is.
  for (const auto& field : listing.fields)
    if (touches(field, changed) || std::ranges::any_of(field.widgets, [](const QPDFObjectHandle& w) { return !hasNormalAppearance(w); }))
      needed.push_back(field);
  return regenerateFieldAppearances(pdf, fonts, needed);
}

}  // namespace corvex::forms
