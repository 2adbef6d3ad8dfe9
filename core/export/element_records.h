#pragma once

// The editor's overlay element records and page settings, as the export reads them. Geometry is
// in base units (one CSS pixel of the page at zoom 1; 4/3 per point) in the page's display frame:
// the page as displayed after its total rotation, origin top left, y downward. Each per-page map
// goes from original page number to an ordered list of records; the list order is the drawing
// order.

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/ocr/text_blocks.h"

namespace corvex::exporting {

template <typename Record>
using PageRecords = std::map<int, std::vector<Record>>;

struct DisplayPoint {
  double x = 0;
  double y = 0;
};

struct DisplayRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// The line breaks the editor measured in a live view (a text box or a table cell), so that the
// output breaks lines where the screen did. lineHeight is the distance between the first two
// visual lines in base units (0 for one line).
struct VisualLines {
  std::vector<std::string> lines{};
  double lineHeight = 0;
};

// Picture bytes: the record's data URL, or a blob of the service envelope ({"$blob": i}).
struct ImageData {
  std::string dataUrl{};
  std::optional<std::size_t> blob{};
};

enum class ImageFormat { Png, Jpeg };
enum class FontWeight { Normal, Bold };
enum class FontStyle { Normal, Italic };

// `annotations`
struct TextBox {
  std::string id{};
  DisplayRect box{.width = 200, .height = 24};
  std::string text{};
  double fontSize = 16;           // points
  std::string color = "#000000";  // any colour colors.h reads; black when unreadable
  std::string fontFamily = "helvetica";
  FontWeight fontWeight = FontWeight::Normal;
  FontStyle fontStyle = FontStyle::Normal;
  bool underline = false;  // textDecoration "underline"
  double rotation = 0;     // degrees clockwise on screen, about the box centre
  bool manuallyResized = false;
  std::optional<VisualLines> visualLines{};
  std::string automationStepId{};
};

// Records without a size are written at 100 × 50 base units.
inline constexpr double IMAGE_DEFAULT_WIDTH = 100;
inline constexpr double IMAGE_DEFAULT_HEIGHT = 50;

// `signatures` (always PNG) and `images`.
struct PlacedImage {
  std::string id{};
  DisplayRect box{.width = IMAGE_DEFAULT_WIDTH, .height = IMAGE_DEFAULT_HEIGHT};
  double rotation = 0;
  ImageData data{};
  ImageFormat format = ImageFormat::Png;
  std::string automationStepId{};
};

// `drawings`: the stroke as drawn (never changed) shown stretched into `box`.
struct Drawing {
  std::string id{};
  std::vector<DisplayPoint> paths{};
  std::string color = "#000000";  // black when unreadable
  double strokeWidth = 3;
  DisplayRect box{};  // the bounding box of `paths` when the record has none
  std::string automationStepId{};
};

enum class MarkupType { Highlight, Strikethrough, Underline };

// `highlights`
struct Markup {
  std::string id{};
  MarkupType type = MarkupType::Highlight;  // absent in older records
  std::string color{};                      // highlight: rgba(...); lines: #rrggbb; unreadable: yellow
  std::vector<DisplayRect> rects{};
  std::string text{};
  std::string automationStepId{};
};

struct TableCell {
  std::string text{};
  double width = 80;
  double height = 28;
  std::optional<VisualLines> visualLines{};
};

// `tables`: column widths come from the first row, a row's height from its first cell.
struct Table {
  std::string id{};
  double x = 0;
  double y = 0;
  double rotation = 0;
  int rows = 0;
  int cols = 0;
  std::vector<std::vector<TableCell>> cells{};
  std::string fontFamily = "helvetica";
  double fontSize = 12;                 // base units
  double borderWidth = 1;               // base units
  std::string borderColor = "#d1d5db";  // (0.82, 0.84, 0.85) when unreadable
  std::string automationStepId{};
};

enum class ShapeType { Rectangle, Circle, Line, Arrow };

// `shapes`: colours are kept as sent; the drawing reads them with their fallbacks (border: the
// default blue "#3498db", fill: the border's colour).
struct Shape {
  std::string id{};
  ShapeType type = ShapeType::Rectangle;
  DisplayRect box{.width = 100, .height = 100};  // lines and arrows: 150 × 2, height = bar thickness
  DisplayPoint start{};                          // line ends; from the box when absent
  DisplayPoint end{};
  std::string borderColor{};  // `borderColor`, or the older `color`
  std::string fillColor{};
  bool hasBorder = true;  // true unless explicitly false
  bool hasFill = false;
  double strokeWidth = 2;
  std::string automationStepId{};
};

// `comments`: the 24 × 24 icon's top left.
struct Comment {
  std::string id{};
  DisplayPoint position{};
  std::string author = "User";  // records without author
  std::string text{};
  std::array<double, 3> color{1, 1, 0};  // fractions, clamped into 0..1
  std::string automationStepId{};
};

// `linkAnnotations`
struct Link {
  std::string elementId{};
  std::string url{};
  DisplayRect box{};
  std::string automationStepId{};
};

// `blackBoxes`
struct RedactionBox {
  std::string id{};
  DisplayRect box{};
  double rotation = 0;
  std::string automationStepId{};
};

enum class FormFieldType { Text, Checkbox, Dropdown, Signature, Radio };

// `inputBoxes`: an unknown type reads as Text.
struct FormField {
  std::string id{};
  DisplayRect box{};
  FormFieldType type = FormFieldType::Text;
  double rotation = 0;  // shown only; the written field is never rotated
  std::string label{};
  std::string group{};
  std::vector<std::string> options{};  // dropdown: "Option 1", "Option 2", "Option 3" when absent
  std::string automationStepId{};
};

// `ocrTextBlocks`: one recognised line; bounds (its own and its words') are [x, y, width, height]
// as fractions 0..1 of the displayed page.
using OcrTextBlock = ocr::TextBlock;

// `whitedOutSpans`: rect is [left, top, right, bottom] relative to the page view.
struct EditedSpanMask {
  std::string id{};
  std::string text{};
  std::array<double, 4> rect{};
};

struct ElementMaps {
  PageRecords<TextBox> annotations{};
  PageRecords<FormField> inputBoxes{};
  PageRecords<PlacedImage> signatures{};
  PageRecords<PlacedImage> images{};
  PageRecords<Drawing> drawings{};
  PageRecords<Markup> highlights{};
  PageRecords<Table> tables{};
  PageRecords<Shape> shapes{};
  PageRecords<Comment> comments{};
  PageRecords<Link> linkAnnotations{};
  PageRecords<RedactionBox> blackBoxes{};
  PageRecords<OcrTextBlock> ocrTextBlocks{};
  PageRecords<EditedSpanMask> whitedOutSpans{};
};

// `cropSettings`: margins to cut away, in base units of the displayed page.
struct CropMargins {
  double top = 0;
  double right = 0;
  double bottom = 0;
  double left = 0;
};

struct WatermarkSettings {
  bool enabled = false;
  std::string text{};
  double fontSize = 48;
  std::string color = "#888888";  // also when unreadable
  double opacity = 0.3;
  double rotation = -45;  // degrees, positive turns clockwise on screen
};

enum class PageNumberPosition { BottomCenter, BottomLeft, BottomRight, TopCenter, TopLeft, TopRight };

struct PageNumberSettings {
  bool enabled = false;
  std::string format = "{n}";
  PageNumberPosition position = PageNumberPosition::BottomCenter;  // unknown positions too
  double fontSize = 12;
  int startNumber = 1;
};

// Size of a page view at zoom 1 in base units, after rotation (kx, ky come from it).
struct PageViewSize {
  double baseWidth = 0;
  double baseHeight = 0;
};

// Readers of the JSON forms. `path` names the value in refusals ("elements.annotations"). Records
// that the editor can legitimately hold but the export cannot place are skipped with a sentence
// appended to `skipped`.
ElementMaps elementMapsFromJson(const nlohmann::json& elements, std::vector<std::string>& skipped);
std::map<int, CropMargins> cropSettingsFromJson(const nlohmann::json& map);
std::map<int, PageViewSize> pageViewsFromJson(const nlohmann::json& map);
WatermarkSettings watermarkSettingsFromJson(const nlohmann::json& json);
PageNumberSettings pageNumberSettingsFromJson(const nlohmann::json& json);

}  // namespace corvex::exporting
