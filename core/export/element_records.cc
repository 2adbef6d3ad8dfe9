/*
 * Turns the request's JSON into the typed element records that the page drawings read.
 * elementMapsFromJson requires an object, then readMap walks each named per-page map. Keys become
 * page numbers through pageNumberOf, and each record gets an ObjectReader carrying a path such as
 * elements.shapes[3][0]. A reader for each kind fills its own defaults for absent fields.
 * Malformed structure goes to refuse with its path. A reader returning an empty optional only adds
 * a note to skipped. Crop margins, page view sizes, watermark and page-number settings have
 * separate readers.
 */
#include "core/export/element_records.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <type_traits>

#include "core/export/colors.h"
#include "core/export/json_reading.h"

namespace corvex::exporting {
namespace {

using json_reading::ObjectReader;
using json_reading::refuse;

// Counts arrive as JSON numbers; anything beyond the editor's range is clamped before the cast.
int wholeNumber(double value) { return static_cast<int>(std::clamp(value, -1e6, 1e6)); }

// "elements.tables[2]" with index 0 gives "elements.tables[2][0]".
std::string indexed(const std::string& path, std::size_t index) { return path + "[" + std::to_string(index) + "]"; }

// Each coordinate falls back on its own, so a record with only x keeps the fallback's y, width and
// height.
DisplayRect readRect(const ObjectReader& record, DisplayRect fallback) {
  return DisplayRect{.x = record.number("x", fallback.x),
                     .y = record.number("y", fallback.y),
                     .width = record.number("width", fallback.width),
                     .height = record.number("height", fallback.height)};
}

template <std::size_t N>
std::array<double, N> readNumbers(const nlohmann::json& list, const std::string& path) {
  // The whole list is refused if it has the wrong length or any entry that is not a number. A
  // 3-number rect for N = 4 is refused, not padded.
  if (!list.is_array() || list.size() != N || !std::all_of(list.begin(), list.end(), [](const auto& v) { return v.is_number(); }))
    refuse(path + " must be a list of " + std::to_string(N) + " numbers");
  std::array<double, N> numbers{};
  for (std::size_t i = 0; i < N; ++i) numbers[i] = list[i].get<double>();
  return numbers;
}

std::optional<VisualLines> readVisualLines(const ObjectReader& record) {
  const auto* value = record.find("visualLines");
  // An absent visualLines gives nullopt. An object without a lines list gives an empty list with
  // lineHeight, by default 0. The drawings treat an empty list as no editor lines and a height of
  // 0 as their default.
  if (!value) return std::nullopt;
  const ObjectReader lines(*value, record.fieldPath("visualLines"));
  VisualLines result{.lineHeight = lines.number("lineHeight", 0)};
  if (const auto* list = lines.list("lines")) {
    for (const auto& line : *list) {
      if (!line.is_string()) refuse(lines.fieldPath("lines") + " must be a list of texts");
      result.lines.push_back(line.get<std::string>());
    }
  }
  return result;
}

// `data` as the editor keeps it (a data URL) or as an envelope blob ({"$blob": i}).
ImageData readImageData(const ObjectReader& record) {
  // Absent data gives an empty ImageData. A string is kept as a data URL. An object needs an
  // unsigned $blob, so a negative or fractional index, like any other value, is refused.
  const auto* value = record.find("data");
  if (!value) return {};
  if (value->is_string()) return ImageData{.dataUrl = value->get<std::string>()};
  if (value->is_object() && value->contains("$blob") && (*value)["$blob"].is_number_unsigned())
    return ImageData{.blob = (*value)["$blob"].get<std::size_t>()};
  refuse(record.fieldPath("data") + " must be a data URL or {\"$blob\": index}");
}

TextBox readTextBox(const ObjectReader& r) {
  // Defaults: size 16, black, helvetica. Bold, italic and underline each need that exact value;
  // any other value reads as normal.
  TextBox box{.id = r.text("id"),
              .text = r.text("text"),
              .fontSize = r.number("fontSize", 16),
              .color = r.text("color", "#000000"),
              .fontFamily = r.text("fontFamily", "helvetica"),
              .fontWeight = r.text("fontWeight") == "bold" ? FontWeight::Bold : FontWeight::Normal,
              .fontStyle = r.text("fontStyle") == "italic" ? FontStyle::Italic : FontStyle::Normal,
              .underline = r.text("textDecoration") == "underline",
              .rotation = r.number("rotation", 0),
              .manuallyResized = r.flag("manuallyResized", false),
              .visualLines = readVisualLines(r),
              .automationStepId = r.text("automationStepId")};
  // The box is read after the struct because its default height depends on the font size: 1.5 × 16
  // = 24 high, 200 wide.
  box.box = readRect(r, DisplayRect{.width = 200, .height = 1.5 * box.fontSize});
  return box;
}

PlacedImage readImage(const ObjectReader& r, bool signature) {
  PlacedImage image{.id = r.text("id"),
                    .box = readRect(r, DisplayRect{.width = IMAGE_DEFAULT_WIDTH, .height = IMAGE_DEFAULT_HEIGHT}),
                    .rotation = r.number("rotation", 0),
                    .data = readImageData(r),
                    .automationStepId = r.text("automationStepId")};
  // Only pictures get a format. An explicit format wins, and only "jpeg" means JPEG. Without one,
  // the data URL prefix decides, so a blob image without a format reads as PNG.
  if (!signature) {
    const auto format = r.optionalText("format");
    const bool jpeg = format ? *format == "jpeg" : image.data.dataUrl.starts_with("data:image/jpeg");
    image.format = jpeg ? ImageFormat::Jpeg : ImageFormat::Png;
  }
  return image;
}

Drawing readDrawing(const ObjectReader& r) {
  Drawing drawing{.id = r.text("id"),
                  .color = r.text("color", "#000000"),
                  .strokeWidth = r.number("strokeWidth", 3),
                  .automationStepId = r.text("automationStepId")};
  if (const auto* paths = r.list("paths")) {
    for (std::size_t i = 0; i < paths->size(); ++i) {
      // A path point without x or y reads 0 for it, and each point keeps its place in the list.
      const ObjectReader point((*paths)[i], indexed(r.fieldPath("paths"), i));
      drawing.paths.push_back(DisplayPoint{.x = point.number("x", 0), .y = point.number("y", 0)});
    }
  }
  // The extreme points give the fallback box: points (10,40) and (30,5) give x 10, y 5, width 20,
  // height 35. Without points it is all zero. Fields given in the record still win.
  DisplayRect bounds{};
  if (!drawing.paths.empty()) {
    const auto [minX, maxX] = std::minmax_element(drawing.paths.begin(), drawing.paths.end(), [](auto& a, auto& b) { return a.x < b.x; });
    const auto [minY, maxY] = std::minmax_element(drawing.paths.begin(), drawing.paths.end(), [](auto& a, auto& b) { return a.y < b.y; });
    bounds = DisplayRect{.x = minX->x, .y = minY->y, .width = maxX->x - minX->x, .height = maxY->y - minY->y};
  }
  drawing.box = readRect(r, bounds);
  return drawing;
}

Markup readMarkup(const ObjectReader& r) {
  Markup markup{.id = r.text("id"), .color = r.text("color"), .text = r.text("text"), .automationStepId = r.text("automationStepId")};
  // An absent type reads as a highlight; any string other than the three is refused.
  const auto type = r.text("type", "highlight");
  if (type == "strikethrough")
    markup.type = MarkupType::Strikethrough;
  else if (type == "underline")
    markup.type = MarkupType::Underline;
  else if (type != "highlight")
    refuse(r.fieldPath("type") + " must be \"highlight\", \"strikethrough\" or \"underline\"");
  if (const auto* rects = r.list("rects")) {
    for (std::size_t i = 0; i < rects->size(); ++i)
      markup.rects.push_back(readRect(ObjectReader((*rects)[i], indexed(r.fieldPath("rects"), i)), {}));
  }
  return markup;
}

Table readTable(const ObjectReader& r) {
  Table table{.id = r.text("id"),
              .x = r.number("x", 0),
              .y = r.number("y", 0),
              .rotation = r.number("rotation", 0),
              .rows = wholeNumber(r.number("rows", 0)),
              .cols = wholeNumber(r.number("cols", 0)),
              .fontFamily = r.text("fontFamily", "helvetica"),
              .fontSize = r.number("fontSize", 12),
              .borderWidth = r.number("borderWidth", 1),
              .borderColor = r.text("borderColor", "#d1d5db"),
              .automationStepId = r.text("automationStepId")};
  if (const auto* rows = r.list("cells")) {
    for (std::size_t row = 0; row < rows->size(); ++row) {
      const auto rowPath = indexed(r.fieldPath("cells"), row);
      // Each row must itself be a list. A cell's missing width reads 80 and its height 28, and
      // drawTable takes the row height from the row's first cell.
      if (!(*rows)[row].is_array()) refuse(rowPath + " must be a list of cells");
      auto& cells = table.cells.emplace_back();
      for (std::size_t col = 0; col < (*rows)[row].size(); ++col) {
        const ObjectReader cell((*rows)[row][col], indexed(rowPath, col));
        cells.push_back(TableCell{.text = cell.text("text"),
                                  .width = cell.number("width", 80),
                                  .height = cell.number("height", 28),
                                  .visualLines = readVisualLines(cell)});
      }
    }
  }
  return table;
}

// Shape colours and flags are read the way the drawing treats them: a colour of the wrong kind is
// no colour (the drawing falls back as for any invalid one), and only an explicit false removes
// the border, only an explicit true adds the fill.
std::string looseText(const ObjectReader& r, std::string_view key) {
  const auto* value = r.find(key);
  return value && value->is_string() ? value->get<std::string>() : std::string{};
}

bool isBoolean(const ObjectReader& r, std::string_view key, bool expected) {
  const auto* value = r.find(key);
  return value && value->is_boolean() && value->get<bool>() == expected;
}

Shape readShape(const ObjectReader& r) {
  static const std::map<std::string, ShapeType, std::less<>> TYPES{
      {"rectangle", ShapeType::Rectangle}, {"circle", ShapeType::Circle}, {"line", ShapeType::Line}, {"arrow", ShapeType::Arrow}};
  // Any type outside the four is refused. The map's std::less<> allows lookup without building a
  // key string.
  const auto type = TYPES.find(r.text("type"));
  if (type == TYPES.end()) refuse(r.fieldPath("type") + " must be \"rectangle\", \"circle\", \"line\" or \"arrow\"");
  // Lines and arrows default to a 150×2 box, rectangles and circles to 100×100.
  const bool bar = type->second == ShapeType::Line || type->second == ShapeType::Arrow;
  Shape shape{.id = r.text("id"),
              .type = type->second,
              .box = readRect(r, bar ? DisplayRect{.width = 150, .height = 2} : DisplayRect{.width = 100, .height = 100}),
              .borderColor = r.find("borderColor") ? looseText(r, "borderColor") : looseText(r, "color"),
              .fillColor = looseText(r, "fillColor"),
              .hasBorder = !isBoolean(r, "hasBorder", false),
              .hasFill = isBoolean(r, "hasFill", true),
              .strokeWidth = r.number("strokeWidth", 2),
              .automationStepId = r.text("automationStepId")};
  // The end points default to the box's left and right edges at its vertical middle. A box at x
  // 10, y 20, 150×2 gives a start of (10, 21) and an end of (160, 21).
  const double middle = shape.box.y + shape.box.height / 2;
  shape.start = DisplayPoint{.x = r.number("startX", shape.box.x), .y = r.number("startY", middle)};
  shape.end = DisplayPoint{.x = r.number("endX", shape.box.x + shape.box.width), .y = r.number("endY", middle)};
  return shape;
}

Comment readComment(const ObjectReader& r) {
  Comment comment{.id = r.text("id"),
                  .position = DisplayPoint{.x = r.number("x", 0), .y = r.number("y", 0)},
                  .author = r.text("author"),
                  .text = r.text("text"),
                  .automationStepId = r.text("automationStepId")};
  // An absent or empty author reads "User".
  if (comment.author.empty()) comment.author = "User";
  if (const auto* color = r.find("color")) {
    // A given colour must be exactly three numbers, each then clamped by clampFraction.
    comment.color = readNumbers<3>(*color, r.fieldPath("color"));
    for (auto& component : comment.color) component = clampFraction(component);
  }
  return comment;
}

Link readLink(const ObjectReader& r) {
  // A link to an element without id carries the time in milliseconds instead, a number.
  const auto* elementId = r.find("elementId");
  std::string id;
  // dump keeps the number as its JSON text, so 1234 becomes the id "1234". Any other value is read
  // as text.
  if (elementId && elementId->is_number())
    id = elementId->dump();
  else
    id = r.text("elementId");
  return Link{.elementId = id, .url = r.text("url"), .box = readRect(r, {}), .automationStepId = r.text("automationStepId")};
}

RedactionBox readRedactionBox(const ObjectReader& r) {
  return RedactionBox{
      .id = r.text("id"), .box = readRect(r, {}), .rotation = r.number("rotation", 0), .automationStepId = r.text("automationStepId")};
}

FormField readFormField(const ObjectReader& r) {
  static const std::map<std::string, FormFieldType, std::less<>> TYPES{{"checkbox", FormFieldType::Checkbox},
                                                                       {"dropdown", FormFieldType::Dropdown},
                                                                       {"signature", FormFieldType::Signature},
                                                                       {"radio", FormFieldType::Radio}};
  // An absent type reads "text"; an unknown one also becomes a text field.
  const auto type = TYPES.find(r.text("type", "text"));
  FormField field{.id = r.text("id"),
                  .box = readRect(r, {}),
                  .type = type == TYPES.end() ? FormFieldType::Text : type->second,
                  .rotation = r.number("rotation", 0),
                  .label = r.text("label"),
                  .group = r.text("group"),
                  .automationStepId = r.text("automationStepId")};
  // Every given option must be text, and an explicitly empty list stays empty. Only a dropdown
  // with no list at all gets the three placeholder options.
  if (const auto* options = r.list("options")) {
    for (const auto& option : *options) {
      if (!option.is_string()) refuse(r.fieldPath("options") + " must be a list of texts");
      field.options.push_back(option.get<std::string>());
    }
  } else if (field.type == FormFieldType::Dropdown) {
    field.options = {"Option 1", "Option 2", "Option 3"};
  }
  return field;
}

EditedSpanMask readEditedSpan(const ObjectReader& r) {
  EditedSpanMask span{.id = r.text("id"), .text = r.text("text")};
  // rect is optional; when present it must be exactly four numbers.
  if (const auto* rect = r.find("rect")) span.rect = readNumbers<4>(*rect, r.fieldPath("rect"));
  return span;
}

bool hasNull(const nlohmann::json* list) {
  // True only for an array holding at least one null; an absent or non-array value gives false.
  return list && list->is_array() && std::any_of(list->begin(), list->end(), [](const auto& v) { return v.is_null(); });
}

// The engine's confidence is informative only: null (not finite when recognised) or absent reads 0.
double engineConfidence(const nlohmann::json& record) {
  const auto found = record.find("engine_confidence");
  return found != record.end() && found->is_number() ? found->get<double>() : 0;
}

// The words of a recognised line, when it came with them. A word without text or a place of its
// own is left out: the line is then written around it.
std::vector<ocr::RecognisedWord> readOcrWords(const ObjectReader& r) {
  std::vector<ocr::RecognisedWord> words;
  const auto* list = r.find("words");
  if (!list || !list->is_array()) return words;
  for (const auto& word : *list) {
    if (!word.is_object()) continue;
    const auto text = word.find("text");
    const auto bounds = word.find("bounds");
    if (text == word.end() || !text->is_string() || bounds == word.end() || !bounds->is_array() || bounds->size() != 4 ||
        !std::all_of(bounds->begin(), bounds->end(), [](const auto& v) { return v.is_number(); }))
      continue;
    // The earlier checks guarantee four numbers, so the conversion to ocr::Bounds has the shape it
    // needs.
    words.push_back({.text = text->get<std::string>(), .bounds = bounds->get<ocr::Bounds>(), .engineConfidence = engineConfidence(word)});
  }
  return words;
}

// Recognition writes null for a coordinate it could not compute; such a block has no place.
std::optional<OcrTextBlock> readOcrBlock(const ObjectReader& r) {
  const auto* bounds = r.find("bounds");
  // The null check comes first, so a null coordinate only skips the block. Missing bounds are
  // refused, and bounds that are not four numbers are refused by readNumbers.
  if (hasNull(bounds)) return std::nullopt;
  OcrTextBlock block{.text = r.text("text")};
  if (!bounds) refuse(r.fieldPath("bounds") + " is missing");
  block.bounds = readNumbers<4>(*bounds, r.fieldPath("bounds"));
  // A non-numeric engine_confidence leaves the block's default in place.
  if (const auto* self = r.find("engine_confidence"); self && self->is_number()) block.engineConfidence = self->get<double>();
  block.words = readOcrWords(r);
  return block;
}

// Reads one per-page map `name` of `elements` with `read` for each record.
template <typename Record, typename Reader>
void readMap(const nlohmann::json& elements, std::string_view name, PageRecords<Record>& target, Reader read,
             std::vector<std::string>& skipped) {
  const std::string path = "elements." + std::string(name);
  const auto it = elements.find(name);
  // An absent or null map adds no records; a null list for one page is passed over below.
  if (it == elements.end() || it->is_null()) return;
  if (!it->is_object()) refuse(path + " must be an object keyed by page number");
  for (const auto& [key, list] : it->items()) {
    // The key is parsed before the list is looked at, so an unreadable page key is refused even
    // when its list is null.
    const int page = json_reading::pageNumberOf(key, path);
    const auto listPath = path + "[" + key + "]";
    if (list.is_null()) continue;
    if (!list.is_array()) refuse(listPath + " must be a list of records");
    // The page's entry exists from here on, even for an empty list.
    auto& records = target[page];
    records.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      const ObjectReader reader(list[i], indexed(listPath, i));
      // The branch is chosen by the reader's return type. Of the readers passed here, only
      // readOcrBlock returns an optional, and its empty result becomes a skipped note naming the
      // record's path.
      if constexpr (std::is_same_v<decltype(read(reader)), std::optional<Record>>) {
        if (auto record = read(reader))
          records.push_back(std::move(*record));
        else
          skipped.push_back(reader.path() + " was skipped: it has no position.");
      } else {
        records.push_back(read(reader));
      }
    }
  }
}

}  // namespace

ElementMaps elementMapsFromJson(const nlohmann::json& elements, std::vector<std::string>& skipped) {
  // The maps are read in this order, each into its own member of ElementMaps.
  if (!elements.is_object()) refuse("elements must be an object of per-page maps");
  ElementMaps maps;
  readMap(elements, "annotations", maps.annotations, readTextBox, skipped);
  readMap(elements, "inputBoxes", maps.inputBoxes, readFormField, skipped);
  // The lambdas fix the signature flag, so signatures never get a picture format and images always
  // do.
  readMap(
      elements, "signatures", maps.signatures, [](const ObjectReader& r) { return readImage(r, true); }, skipped);
  readMap(
      elements, "images", maps.images, [](const ObjectReader& r) { return readImage(r, false); }, skipped);
  readMap(elements, "drawings", maps.drawings, readDrawing, skipped);
  readMap(elements, "highlights", maps.highlights, readMarkup, skipped);
  readMap(elements, "tables", maps.tables, readTable, skipped);
  readMap(elements, "shapes", maps.shapes, readShape, skipped);
  readMap(elements, "comments", maps.comments, readComment, skipped);
  readMap(elements, "linkAnnotations", maps.linkAnnotations, readLink, skipped);
  readMap(elements, "blackBoxes", maps.blackBoxes, readRedactionBox, skipped);
  readMap(elements, "ocrTextBlocks", maps.ocrTextBlocks, readOcrBlock, skipped);
  readMap(elements, "whitedOutSpans", maps.whitedOutSpans, readEditedSpan, skipped);
  return maps;
}

std::map<int, CropMargins> cropSettingsFromJson(const nlohmann::json& map) {
  std::map<int, CropMargins> crops;
  for (const auto& [key, value] : map.items()) {
    const ObjectReader r(value, "cropSettings[" + key + "]");
    const CropMargins margins{
        .top = r.number("top", 0), .right = r.number("right", 0), .bottom = r.number("bottom", 0), .left = r.number("left", 0)};
    // Missing margins read 0, and any negative one is refused with the record's path.
    if (margins.top < 0 || margins.right < 0 || margins.bottom < 0 || margins.left < 0) refuse(r.path() + " has a negative margin");
    crops[json_reading::pageNumberOf(key, "cropSettings")] = margins;
  }
  return crops;
}

std::map<int, PageViewSize> pageViewsFromJson(const nlohmann::json& map) {
  std::map<int, PageViewSize> views;
  for (const auto& [key, value] : map.items()) {
    const ObjectReader r(value, "pageViews[" + key + "]");
    // A missing base width or height reads 0.
    views[json_reading::pageNumberOf(key, "pageViews")] =
        PageViewSize{.baseWidth = r.number("baseWidth", 0), .baseHeight = r.number("baseHeight", 0)};
  }
  return views;
}

WatermarkSettings watermarkSettingsFromJson(const nlohmann::json& json) {
  const ObjectReader r(json, "watermarkSettings");
  // Defaults: disabled, size 48, grey "#888888", opacity 0.3, turned −45.
  return WatermarkSettings{.enabled = r.flag("enabled", false),
                           .text = r.text("text"),
                           .fontSize = r.number("fontSize", 48),
                           .color = r.text("color", "#888888"),
                           .opacity = r.number("opacity", 0.3),
                           .rotation = r.number("rotation", -45)};
}

PageNumberSettings pageNumberSettingsFromJson(const nlohmann::json& json) {
  static const std::map<std::string, PageNumberPosition, std::less<>> POSITIONS{{"bottom-left", PageNumberPosition::BottomLeft},
                                                                                {"bottom-right", PageNumberPosition::BottomRight},
                                                                                {"top-center", PageNumberPosition::TopCenter},
                                                                                {"top-left", PageNumberPosition::TopLeft},
                                                                                {"top-right", PageNumberPosition::TopRight}};
  const ObjectReader r(json, "pageNumberSettings");
  // "bottom-center" is not in the map, so it, an unknown value and an absent one all give
  // BottomCenter.
  const auto position = POSITIONS.find(r.text("position", "bottom-center"));
  // A start number that cannot be read counts as 1.
  const auto* start = r.find("startNumber");
  // A numeric start passes through wholeNumber, whose cast truncates: 2.7 starts at 2. The format
  // defaults to "{n}".
  return PageNumberSettings{.enabled = r.flag("enabled", false),
                            .format = r.text("format", "{n}"),
                            .position = position == POSITIONS.end() ? PageNumberPosition::BottomCenter : position->second,
                            .fontSize = r.number("fontSize", 12),
                            .startNumber = start && start->is_number() ? wholeNumber(start->get<double>()) : 1};
}

}  // namespace corvex::exporting
