#include "core/export/draw_form_fields.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/export/drawing_operators.h"
#include "core/export/standard_font.h"
#include "core/export/text_fonts.h"
#include "core/export/text_layout.h"
#include "core/forms/form_fields.h"
#include "core/util/error.h"

namespace corvex::exporting {
namespace {

// The editor draws a 2-unit dashed border on each side of a box; the field covers it.
constexpr double OUTER_BORDER = 4;
// Every field rectangle sits 2 points below the box's mapped bottom edge.
constexpr double BOTTOM_SHIFT = 2;
// Checkbox and radio widgets are squares of at most this side, in points.
constexpr double SQUARE_SIDE_LIMIT = 20;
constexpr double CAPTION_SIZE = 10;
constexpr double CAPTION_GAP = 5;  // between the square and its caption
constexpr double SIGN_HERE_SIZE = 8;
constexpr double SIGN_HERE_INSET = 5;
constexpr double TEXT_DROP = 4;      // captions and "Sign here" sit this far below the middle line
constexpr double RADIO_COLUMN = 50;  // group-less radio boxes group by 50-point columns

constexpr Rgb01 WHITE{.r = 1, .g = 1, .b = 1};
constexpr Rgb01 BLACK{};
constexpr Rgb01 FIELD_BORDER{.r = 0.8, .g = 0.8, .b = 0.8};
constexpr Rgb01 SIGNATURE_BACKGROUND{.r = 0.98, .g = 0.98, .b = 0.98};
constexpr Rgb01 SIGNATURE_GREY{.r = 0.6, .g = 0.6, .b = 0.6};  // its border and its "Sign here"

constexpr int PRINT_FLAG = 4;

constexpr const char* AUTO_SIZE_APPEARANCE = "/Helv 0 Tf 0 g";
constexpr const char* BUTTON_APPEARANCE = "/ZaDb 0 Tf 0 g";
constexpr const char* CHECKBOX_ON_STATE = "/Yes";
// ZapfDingbats: a check mark for checkboxes, a filled circle for radio buttons, with their widths
// (thousandths of the size).
constexpr const char* CHECK_MARK = "4";
constexpr double CHECK_MARK_WIDTH = 0.846;
constexpr const char* RADIO_DOT = "l";
constexpr double RADIO_DOT_WIDTH = 0.791;
constexpr double MARK_SHARE = 0.7;   // the mark's size as a share of the square's side
constexpr double MARK_HEIGHT = 0.7;  // the marks' height per point of size

constexpr const char* SIGNATURE_SUFFIX = "_sig";
constexpr const char* SIGN_HERE = "Sign here";

// Where a box lands on the output page.
struct Placement {
  UserRect rect{};  // the field rectangle, user space
  std::string baseName{};
  DisplayAxes axes{};
  int rotation = 0;  // the page's final rotation
};

const char* typeName(FormFieldType type) {
  switch (type) {
    case FormFieldType::Checkbox:
      return "checkbox";
    case FormFieldType::Dropdown:
      return "dropdown";
    case FormFieldType::Signature:
      return "signature";
    case FormFieldType::Radio:
      return "radio";
    case FormFieldType::Text:
      break;
  }
  return "text";
}

// Halves round up, as the editor's Math.round does.
long long roundHalfUp(double value) { return static_cast<long long>(std::floor(value + 0.5)); }

bool quarterTurned(int rotation) { return rotation == 90 || rotation == 270; }

// The outer box mapped to the unrotated page (view units, top-left origin), then to points.
Placement placeBox(const PageDrawing& drawing, const FormField& box) {
  const auto& mapping = drawing.mapping;
  const auto& page = mapping.page;
  const double displayedWidth = quarterTurned(mapping.rotation) ? page.height : page.width;
  const double displayedHeight = quarterTurned(mapping.rotation) ? page.width : page.height;
  const double viewWidth = displayedWidth / mapping.scales.kx;
  const double viewHeight = displayedHeight / mapping.scales.ky;
  const DisplayRect outer{.x = box.box.x, .y = box.box.y, .width = box.box.width + OUTER_BORDER, .height = box.box.height + OUTER_BORDER};
  const auto mapped = transformCoordinatesForRotation(outer, viewWidth, viewHeight, mapping.rotation);
  const double sx = mapping.scales.kx;
  const double sy = mapping.scales.ky;
  const UserRect rect{.x = page.x0 + mapped.x * sx,
                      .y = page.y0 + page.height - mapped.y * sy - mapped.height * sy - BOTTOM_SHIFT,
                      .width = mapped.width * sx,
                      .height = mapped.height * sy};
  return {.rect = rect,
          .baseName = std::string(typeName(box.type)) + "_p" + std::to_string(drawing.outputNumber) + "_" +
                      std::to_string(roundHalfUp(mapped.x)) + "_" + std::to_string(roundHalfUp(mapped.y)),
          .axes = displayAxes(mapping.rotation),
          .rotation = mapping.rotation};
}

std::string uniqueName(const std::set<std::string>& names, const std::string& base) {
  if (!names.contains(base)) return base;
  for (int suffix = 1;; ++suffix) {
    auto candidate = base + "_" + std::to_string(suffix);
    if (!names.contains(candidate)) return candidate;
  }
}

UserPoint moved(UserPoint from, UserPoint direction, double distance) {
  return {.x = from.x + direction.x * distance, .y = from.y + direction.y * distance};
}

// The corner of a rectangle that the displayed page shows at its bottom left.
UserPoint displayedBottomLeft(const UserRect& rect, const DisplayAxes& axes) {
  const double right = rect.x + rect.width;
  const double top = rect.y + rect.height;
  const double x = axes.along.x != 0 ? (axes.along.x > 0 ? rect.x : right) : (axes.down.x > 0 ? right : rect.x);
  const double y = axes.along.y != 0 ? (axes.along.y > 0 ? rect.y : top) : (axes.down.y > 0 ? top : rect.y);
  return {.x = x, .y = y};
}

// Extent of a rectangle along the displayed page's vertical.
double displayedHeightOf(const UserRect& rect, int rotation) { return quarterTurned(rotation) ? rect.width : rect.height; }

// The square widget of a checkbox or radio button: at the displayed bottom-left corner of the
// field rectangle (its bottom-left corner on an unturned page).
UserRect squareOf(const Placement& placement, double side) {
  const auto corner = displayedBottomLeft(placement.rect, placement.axes);
  const auto across = moved(moved(corner, placement.axes.along, side), placement.axes.down, -side);
  return {.x = std::min(corner.x, across.x), .y = std::min(corner.y, across.y), .width = side, .height = side};
}

double squareSide(const Placement& placement) { return std::min(displayedHeightOf(placement.rect, placement.rotation), SQUARE_SIDE_LIMIT); }

QPDFObjectHandle colourArray(const Rgb01& colour) {
  auto array = QPDFObjectHandle::newArray();
  for (const double component : {colour.r, colour.g, colour.b}) array.appendItem(QPDFObjectHandle::newReal(component, 4));
  return array;
}

QPDFObjectHandle rectangleArray(const UserRect& rect) {
  return QPDFObjectHandle::newFromRectangle({rect.x, rect.y, rect.x + rect.width, rect.y + rect.height});
}

// A widget over `rect` of the page, printed, its border and background in /MK; turned with the
// page so that it reads upright where the page is displayed turned.
QPDFObjectHandle newWidget(PageDrawing& drawing, const UserRect& rect, const Rgb01& background, const Rgb01& border, int rotation) {
  auto characteristics = QPDFObjectHandle::newDictionary();
  characteristics.replaceKey("/BG", colourArray(background));
  characteristics.replaceKey("/BC", colourArray(border));
  if (rotation != 0) characteristics.replaceKey("/R", QPDFObjectHandle::newInteger(rotation));
  auto borderStyle = QPDFObjectHandle::newDictionary();
  borderStyle.replaceKey("/W", QPDFObjectHandle::newInteger(1));
  borderStyle.replaceKey("/S", QPDFObjectHandle::newName("/S"));
  auto widget = QPDFObjectHandle::newDictionary();
  widget.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
  widget.replaceKey("/Subtype", QPDFObjectHandle::newName("/Widget"));
  widget.replaceKey("/F", QPDFObjectHandle::newInteger(PRINT_FLAG));
  widget.replaceKey("/P", drawing.canvas.page().getObjectHandle());
  widget.replaceKey("/Rect", rectangleArray(rect));
  widget.replaceKey("/MK", characteristics);
  widget.replaceKey("/BS", borderStyle);
  return widget;
}

// The form matrix that turns an appearance of width × height (as displayed) counter-clockwise by
// the page's rotation, so that it fills the widget's unturned rectangle.
Matrix appearanceMatrix(int rotation, double width, double height) {
  switch (rotation) {
    case 90:
      return {.a = 0, .b = 1, .c = -1, .d = 0, .e = height, .f = 0};
    case 180:
      return {.a = -1, .b = 0, .c = 0, .d = -1, .e = width, .f = height};
    case 270:
      return {.a = 0, .b = -1, .c = 1, .d = 0, .e = 0, .f = width};
    default:
      return {};
  }
}

// One state of a square button's appearance: the white square with its border, and the mark
// when the state is on.
QPDFObjectHandle buttonAppearance(QPDF& pdf, QPDFObjectHandle dingbats, double side, int rotation, const char* mark, double markWidth) {
  std::string content = "q\n" + fillColor(WHITE) + "\n0 0 " + pdfNumber(side) + " " + pdfNumber(side) + " re f\n" +
                        strokeColor(FIELD_BORDER) + "\n1 w\n0.5 0.5 " + pdfNumber(side - 1) + " " + pdfNumber(side - 1) + " re S\nQ";
  if (mark != nullptr) {
    const double size = side * MARK_SHARE;
    const double x = (side - markWidth * size) / 2;
    const double y = (side - MARK_HEIGHT * size) / 2;
    content += "\nq\n0 g\nBT\n/ZaDb " + pdfNumber(size) + " Tf\n" + pdfNumber(x) + " " + pdfNumber(y) + " Td\n(" + mark + ") Tj\nET\nQ";
  }
  auto stream = QPDFObjectHandle::newStream(&pdf, content);
  auto dictionary = stream.getDict();
  dictionary.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dictionary.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  dictionary.replaceKey("/BBox", QPDFObjectHandle::newFromRectangle({0, 0, side, side}));
  if (rotation != 0) {
    const auto m = appearanceMatrix(rotation, side, side);
    dictionary.replaceKey("/Matrix", QPDFObjectHandle::newFromMatrix(QPDFObjectHandle::Matrix(m.a, m.b, m.c, m.d, m.e, m.f)));
  }
  auto fonts = QPDFObjectHandle::newDictionary();
  fonts.replaceKey("/ZaDb", dingbats);
  auto resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/Font", fonts);
  dictionary.replaceKey("/Resources", resources);
  return stream;
}

// The normal appearances of a square button (on state `onState`, and /Off), with /AS /Off.
void giveButtonAppearances(QPDF& pdf, QPDFObjectHandle& widget, QPDFObjectHandle dingbats, double side, int rotation,
                           const std::string& onState, const char* mark, double markWidth) {
  auto normal = QPDFObjectHandle::newDictionary();
  normal.replaceKey(onState, buttonAppearance(pdf, dingbats, side, rotation, mark, markWidth));
  normal.replaceKey("/Off", buttonAppearance(pdf, dingbats, side, rotation, nullptr, 0));
  auto appearances = QPDFObjectHandle::newDictionary();
  appearances.replaceKey("/N", normal);
  widget.replaceKey("/AP", appearances);
  widget.replaceKey("/AS", QPDFObjectHandle::newName("/Off"));
  auto characteristics = widget.getKey("/MK");
  characteristics.replaceKey("/CA", QPDFObjectHandle::newUnicodeString(mark));
}

// A line of page text with its baseline origin at `origin`, upright on the displayed page: in
// standard Helvetica when it can be encoded, else in the font list's fonts as a text box in the
// helvetica family would be.
void drawPageText(PageDrawing& drawing, std::string text, double size, const Rgb01& colour, UserPoint origin, int degrees) {
  std::ranges::replace_if(
      text, [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
  auto matrix = rotation(degrees);
  matrix.e = origin.x;
  matrix.f = origin.y;
  auto& canvas = drawing.canvas;
  std::optional<std::string> bytes;
  try {
    bytes = encodeWinAnsi(text);
  } catch (const Error&) {
  }
  if (bytes) {
    canvas.append("BT\n" + fillColor(colour) + "\n" + canvas.fontName(drawing.resources.helvetica()) + " " + pdfNumber(size) + " Tf\n" +
                  setTextMatrix(matrix) + "\n" + hexOperand(*bytes) + " Tj\nET");
    return;
  }
  TextFonts textFonts(drawing.fonts, text, "helvetica", FontWeight::Normal, FontStyle::Normal);
  const auto line = layOutLine(text, [&textFonts](char32_t c) -> EmbeddedFont& { return textFonts.fontFor(c); });
  const auto operators = showLine(line, size, matrix, [&canvas](EmbeddedFont& font) { return canvas.fontName(font.object()); });
  if (!operators.empty()) canvas.append("q\n" + fillColor(colour) + "\n" + operators + "\nQ");
}

// The caption beside a checkbox or radio square: s + 5 right of the square's left edge, s/2 − 4
// above its bottom, as the page is displayed.
void drawCaption(PageDrawing& drawing, const Placement& placement, double side, const std::string& caption) {
  if (caption.empty()) return;
  const auto corner = displayedBottomLeft(placement.rect, placement.axes);
  const auto origin = moved(moved(corner, placement.axes.along, side + CAPTION_GAP), placement.axes.down, -(side / 2 - TEXT_DROP));
  drawPageText(drawing, caption, CAPTION_SIZE, BLACK, origin, placement.axes.contentRotation);
}

// What the writing of the form needs from the document: its AcroForm (made when missing, with
// /Fields) and the fonts the fields name in their default appearances.
struct FormResources {
  QPDFObjectHandle form;
  QPDFObjectHandle dingbats;
};

FormResources formResources(PageDrawing& drawing) {
  auto& pdf = drawing.canvas.pdf();
  auto root = pdf.getRoot();
  auto form = root.getKey("/AcroForm");
  if (!form.isDictionary()) {
    form = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    root.replaceKey("/AcroForm", form);
  }
  if (!form.getKey("/Fields").isArray()) form.replaceKey("/Fields", QPDFObjectHandle::newArray());
  if (!form.getKey("/DA").isString()) form.replaceKey("/DA", QPDFObjectHandle::newString(AUTO_SIZE_APPEARANCE));
  auto defaults = form.getKey("/DR");
  if (!defaults.isDictionary()) {
    defaults = QPDFObjectHandle::newDictionary();
    form.replaceKey("/DR", defaults);
  }
  auto fonts = defaults.getKey("/Font");
  if (!fonts.isDictionary()) {
    fonts = QPDFObjectHandle::newDictionary();
    defaults.replaceKey("/Font", fonts);
  }
  if (!fonts.getKey("/Helv").isDictionary()) fonts.replaceKey("/Helv", drawing.resources.helvetica());
  auto dingbats = fonts.getKey("/ZaDb");
  if (!dingbats.isDictionary()) {
    auto font = QPDFObjectHandle::newDictionary();
    font.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
    font.replaceKey("/Subtype", QPDFObjectHandle::newName("/Type1"));
    font.replaceKey("/BaseFont", QPDFObjectHandle::newName("/ZapfDingbats"));
    dingbats = pdf.makeIndirectObject(font);
    fonts.replaceKey("/ZaDb", dingbats);
  }
  return {.form = form, .dingbats = dingbats};
}

void addToPage(PageDrawing& drawing, const QPDFObjectHandle& widget) {
  auto page = drawing.canvas.page().getObjectHandle();
  auto annotations = page.getKey("/Annots");
  if (!annotations.isArray()) {
    annotations = QPDFObjectHandle::newArray();
    page.replaceKey("/Annots", annotations);
  }
  annotations.appendItem(widget);
}

// A field that is its own widget.
QPDFObjectHandle newField(QPDF& pdf, QPDFObjectHandle widget, const char* type, const std::string& name, const char* appearance) {
  widget.replaceKey("/FT", QPDFObjectHandle::newName(type));
  widget.replaceKey("/T", QPDFObjectHandle::newUnicodeString(name));
  widget.replaceKey("/DA", QPDFObjectHandle::newString(appearance));
  return pdf.makeIndirectObject(widget);
}

class FieldWriter {
 public:
  FieldWriter(PageDrawing& drawing, FieldWriting& writing) : drawing_(drawing), writing_(writing), pdf_(drawing.canvas.pdf()) {}

  void write(const FormField& box) {
    const auto placement = placeBox(drawing_, box);
    switch (box.type) {
      case FormFieldType::Checkbox:
        return writeCheckbox(box, placement);
      case FormFieldType::Dropdown:
        return writeDropdown(box, placement);
      case FormFieldType::Signature:
        return writeSignature(placement);
      case FormFieldType::Radio:
        return writeRadio(box, placement);
      case FormFieldType::Text:
        break;
    }
    writeText(placement);
  }

 private:
  FormResources& resources() {
    if (!resources_) resources_ = formResources(drawing_);
    return *resources_;
  }

  // Adds a new top-level field and its own widget to the output.
  void commitField(const QPDFObjectHandle& field, const std::string& name) {
    resources().form.getKey("/Fields").appendItem(field);
    addToPage(drawing_, field);
    writing_.names.insert(name);
    writing_.written.insert(field.getObjGen());
  }

  void writeText(const Placement& placement) {
    const auto name = uniqueName(writing_.names, placement.baseName);
    resources();
    auto widget = newWidget(drawing_, placement.rect, WHITE, FIELD_BORDER, placement.rotation);
    commitField(newField(pdf_, widget, "/Tx", name, AUTO_SIZE_APPEARANCE), name);
  }

  void writeCheckbox(const FormField& box, const Placement& placement) {
    const auto name = uniqueName(writing_.names, placement.baseName);
    const double side = squareSide(placement);
    auto widget = newWidget(drawing_, squareOf(placement, side), WHITE, FIELD_BORDER, placement.rotation);
    giveButtonAppearances(pdf_, widget, resources().dingbats, side, placement.rotation, CHECKBOX_ON_STATE, CHECK_MARK, CHECK_MARK_WIDTH);
    widget.replaceKey("/V", QPDFObjectHandle::newName("/Off"));
    drawCaption(drawing_, placement, side, box.label);
    commitField(newField(pdf_, widget, "/Btn", name, BUTTON_APPEARANCE), name);
  }

  void writeDropdown(const FormField& box, const Placement& placement) {
    static const std::vector<std::string> defaultOptions{"Option 1", "Option 2", "Option 3"};
    const auto name = uniqueName(writing_.names, placement.baseName);
    resources();
    auto options = QPDFObjectHandle::newArray();
    for (const auto& option : box.options.empty() ? defaultOptions : box.options)
      options.appendItem(QPDFObjectHandle::newUnicodeString(option));
    auto widget = newWidget(drawing_, placement.rect, WHITE, FIELD_BORDER, placement.rotation);
    widget.replaceKey("/Ff", QPDFObjectHandle::newInteger(forms::FLAG_COMBO));
    widget.replaceKey("/Opt", options);
    commitField(newField(pdf_, widget, "/Ch", name, AUTO_SIZE_APPEARANCE), name);
  }

  void writeSignature(const Placement& placement) {
    const auto name = uniqueName(writing_.names, placement.baseName + SIGNATURE_SUFFIX);
    resources();
    auto widget = newWidget(drawing_, placement.rect, SIGNATURE_BACKGROUND, SIGNATURE_GREY, placement.rotation);
    const auto corner = displayedBottomLeft(placement.rect, placement.axes);
    const double middle = displayedHeightOf(placement.rect, placement.rotation) / 2;
    const auto origin = moved(moved(corner, placement.axes.along, SIGN_HERE_INSET), placement.axes.down, -(middle - TEXT_DROP));
    drawPageText(drawing_, SIGN_HERE, SIGN_HERE_SIZE, SIGNATURE_GREY, origin, placement.axes.contentRotation);
    commitField(newField(pdf_, widget, "/Tx", name, AUTO_SIZE_APPEARANCE), name);
  }

  void writeRadio(const FormField& box, const Placement& placement) {
    const auto groupName =
        box.group.empty() ? "RadioGroup_" + std::to_string(static_cast<long long>(std::floor(placement.rect.x / RADIO_COLUMN))) : box.group;
    const auto onState = uniqueName(writing_.names, placement.baseName);
    const double side = squareSide(placement);
    auto widget = newWidget(drawing_, squareOf(placement, side), WHITE, FIELD_BORDER, placement.rotation);
    giveButtonAppearances(pdf_, widget, resources().dingbats, side, placement.rotation, "/" + onState, RADIO_DOT, RADIO_DOT_WIDTH);
    drawCaption(drawing_, placement, side, box.label);

    const auto existing = writing_.radioGroups.find(groupName);
    std::optional<std::string> newGroupName;
    auto group = existing != writing_.radioGroups.end() ? existing->second : QPDFObjectHandle();
    if (!group.isDictionary()) {
      newGroupName = uniqueName(writing_.names, groupName);
      auto field = QPDFObjectHandle::newDictionary();
      field.replaceKey("/FT", QPDFObjectHandle::newName("/Btn"));
      field.replaceKey("/Ff", QPDFObjectHandle::newInteger(forms::FLAG_RADIO | forms::FLAG_NO_TOGGLE_TO_OFF));
      field.replaceKey("/T", QPDFObjectHandle::newUnicodeString(*newGroupName));
      field.replaceKey("/DA", QPDFObjectHandle::newString(BUTTON_APPEARANCE));
      field.replaceKey("/V", QPDFObjectHandle::newName("/Off"));
      field.replaceKey("/Kids", QPDFObjectHandle::newArray());
      group = pdf_.makeIndirectObject(field);
    }
    widget.replaceKey("/Parent", group);
    auto kid = pdf_.makeIndirectObject(widget);
    group.getKey("/Kids").appendItem(kid);
    addToPage(drawing_, kid);
    writing_.names.insert(onState);
    if (newGroupName) {
      resources().form.getKey("/Fields").appendItem(group);
      writing_.names.insert(*newGroupName);
      writing_.radioGroups[groupName] = group;
      writing_.written.insert(group.getObjGen());
    }
  }

  PageDrawing& drawing_;
  FieldWriting& writing_;
  QPDF& pdf_;
  std::optional<FormResources> resources_{};
};

}  // namespace

void writeFormFields(PageDrawing& drawing, FieldWriting& writing) {
  const auto& boxes = recordsOf(drawing.request.elements.inputBoxes, drawing.originalPage);
  if (boxes.empty()) return;
  FieldWriter writer(drawing, writing);
  for (const auto& box : boxes) drawAlone(drawing.canvas, drawing.warnings, "Error creating field:", [&] { writer.write(box); });
}

}  // namespace corvex::exporting
