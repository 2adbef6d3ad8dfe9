/*
 * Tests how exportRequestFromJson reads the per-page element maps and the request settings. The
 * checks cover full records of every kind, the defaults for partial or older records, the dropping
 * of malformed OCR words, the defaults for settings, and the exact message for each malformed
 * value. read wraps element JSON in a request whose pageOrder is [1, 2], and every refusal is an
 * Error whose text is "Invalid export request: " followed by a reason and a full stop. Records
 * that can be dropped without failing are listed in request.skipped.
 */
#include "core/export/element_records.h"

#include <gtest/gtest.h>

#include "core/export/export_request.h"
#include "core/util/error.h"

namespace corvex::exporting {
namespace {

// The request is joined as text, so extra must start with a comma and carry further top-level
// members. For example, read("{}", ", \"currentZoom\": 0") parses {"pageOrder": [1, 2],
// "elements": {}, "currentZoom": 0}. Text that is not valid JSON throws from parse before the
// request reader runs.
ExportRequest read(const std::string& elements, const std::string& extra = "") {
  return exportRequestFromJson(nlohmann::json::parse(R"({"pageOrder": [1, 2], "elements": )" + elements + extra + "}"));
}

// Each element kind appears once with all of its fields set. The annotation sits on page 2 and all
// other records sit on page 1, so the string page keys must become page numbers.
TEST(ElementRecords, ReadsFullRecordsOfEveryKind) {
  const auto request = read(R"json({
    "annotations": {"2": [{"id": "element_1", "x": 10, "y": 20, "width": 150, "height": 30, "text": "Hello\nworld",
      "fontSize": 18, "color": "rgb(10, 20, 30)", "fontFamily": "lato", "fontWeight": "bold", "fontStyle": "italic",
      "textDecoration": "underline", "rotation": 350, "manuallyResized": true, "automationStepId": "step_1",
      "visualLines": {
  "lines" : [ "Hello", "world" ], "lineHeight" : 28.8}}]
}
, "signatures" : {"1" : [ {"id" : "s", "x" : 1, "y" : 2, "width" : 150, "height" : 50, "data" : {"$blob" : 3}, "rotation" : 15} ]},
                 "images"
    : {"1" : [ {"id" : "i", "x" : 1, "y" : 2, "width" : 200, "height" : 100, "data" : "data:image/jpeg;base64,/9j/", "format" : "jpeg"} ]},
      "drawings" : {
        "1" : [ {
          "id" : "d",
          "paths" : [ {"x" : 5, "y" : 6}, {"x" : 25, "y" : 46} ],
          "color" : "#ff0000",
          "strokeWidth" : 5,
          "x" : 105,
          "y" : 6,
          "width" : 40,
          "height" : 80
        } ]
      },
                   "highlights" : {
                     "1" : [ {
                       "id" : "m",
                       "type" : "strikethrough",
                       "color" : "#0066cc",
                       "text" : "ab",
                       "rects" : [ {"x" : 1, "y" : 2, "width" : 3, "height" : 4}, {"x" : 5, "y" : 6, "width" : 7, "height" : 8} ]
                     } ]
                   },
                                  "tables"
    : {
      "1" : [ {
        "id" : "t",
        "x" : 5,
        "y" : 6,
        "rows" : 1,
        "cols" : 2,
        "fontFamily" : "roboto",
        "fontSize" : 14,
        "borderWidth" : 2,
        "borderColor" : "#000000",
        "cells" : [[ {"text" : "a", "width" : 90, "height" : 30, "visualLines" : {"lines" : ["a"]}}, {"text" : "b"} ]]
      } ]
    },
      "shapes" : {
        "1" : [ {
          "id" : "sh",
          "type" : "arrow",
          "x" : 10,
          "y" : 10,
          "width" : 150,
          "height" : 2,
          "startX" : 10,
          "startY" : 11,
          "endX" : 160,
          "endY" : 11,
          "borderColor" : "#3498DB",
          "fillColor" : "#ffffff",
          "hasBorder" : false,
          "hasFill" : true,
          "strokeWidth" : 4
        } ]
      },
                 "comments" : {"1" : [ {"id" : "c", "x" : 3, "y" : 4, "author" : "Ann", "text" : "Note", "color" : [ 0.5, 1, 0 ]} ]},
                              "linkAnnotations"
    : {"1" : [ {"elementId" : "element_1", "url" : "https://example.org", "x" : 1, "y" : 2, "width" : 3, "height" : 4} ]},
      "blackBoxes" : {"1" : [ {"id" : "b", "x" : 1, "y" : 2, "width" : 30, "height" : 40, "rotation" : 30} ]},
                     "inputBoxes" : {
                       "1" : [
                         {"id" : "f", "x" : 1, "y" : 2, "width" : 150, "height" : 30, "type" : "dropdown", "options" : [ "Yes", "No" ]},
                         {"id" : "g", "type" : "radio", "label" : "Option", "group" : "group_element_9"}
                       ]
                     },
                                    "ocrTextBlocks"
    : {"1" : [ {"text" : "Scanned", "bounds" : [ 0.1, 0.2, 0.5, 0.05 ], "confidence" : 1} ]},
      "whitedOutSpans" : {
  "1" : [ {"id" : "element_7", "text" : "old", "rect" : [ 10, 20, 60, 34 ]} ]
}
})json");
  const auto& maps = request.elements;
  // The string key "2" becomes the integer key 2; at() throws if the page or the record is
  // missing.
  const auto& box = maps.annotations.at(2).at(0);
  EXPECT_EQ(box.text, "Hello\nworld");
  EXPECT_EQ(box.box.width, 150);
  EXPECT_EQ(box.box.height, 30);
  EXPECT_EQ(box.fontSize, 18);
  EXPECT_EQ(box.color, "rgb(10, 20, 30)");
  EXPECT_EQ(box.fontFamily, "lato");
  EXPECT_EQ(box.fontWeight, FontWeight::Bold);
  EXPECT_EQ(box.fontStyle, FontStyle::Italic);
  // textDecoration "underline" is read into a boolean flag, not kept as text.
  EXPECT_TRUE(box.underline);
  EXPECT_EQ(box.rotation, 350);
  EXPECT_TRUE(box.manuallyResized);
  EXPECT_EQ(box.automationStepId, "step_1");
  ASSERT_TRUE(box.visualLines);
  EXPECT_EQ(box.visualLines->lines, (std::vector<std::string>{"Hello", "world"}));
  EXPECT_DOUBLE_EQ(box.visualLines->lineHeight, 28.8);

  // {"$blob": 3} is read as blob index 3. A signature with no format gets Png.
  EXPECT_EQ(maps.signatures.at(1).at(0).data.blob, 3u);
  EXPECT_EQ(maps.signatures.at(1).at(0).format, ImageFormat::Png);
  EXPECT_EQ(maps.images.at(1).at(0).format, ImageFormat::Jpeg);
  // The data URL is kept exactly as sent.
  EXPECT_EQ(maps.images.at(1).at(0).data.dataUrl, "data:image/jpeg;base64,/9j/");

  const auto& drawing = maps.drawings.at(1).at(0);
  EXPECT_EQ(drawing.paths.size(), 2u);
  // The box keeps the record's x of 105 while the first path point stays at x 5, so paths are
  // relative to the box and are not shifted when it moves.
  EXPECT_EQ(drawing.box.x, 105);  // moved: the box, not the paths
  EXPECT_EQ(drawing.box.height, 80);

  const auto& markup = maps.highlights.at(1).at(0);
  EXPECT_EQ(markup.type, MarkupType::Strikethrough);
  ASSERT_EQ(markup.rects.size(), 2u);
  EXPECT_EQ(markup.rects[1].height, 8);

  const auto& table = maps.tables.at(1).at(0);
  ASSERT_EQ(table.cells.size(), 1u);
  // A cell with its own size keeps it; its sibling has none and gets the default on the next line.
  EXPECT_EQ(table.cells[0][0].width, 90);
  EXPECT_EQ(table.cells[0][1].width, 80);  // a cell without size takes the default 80 × 28
  EXPECT_EQ(table.cells[0][1].height, 28);
  EXPECT_TRUE(table.cells[0][0].visualLines);
  EXPECT_EQ(table.borderWidth, 2);

  const auto& shape = maps.shapes.at(1).at(0);
  EXPECT_EQ(shape.type, ShapeType::Arrow);
  EXPECT_EQ(shape.borderColor, "#3498DB");  // kept as sent; drawing normalises
  EXPECT_FALSE(shape.hasBorder);
  EXPECT_TRUE(shape.hasFill);
  // end comes from endX and endY.
  EXPECT_EQ(shape.end.x, 160);

  EXPECT_EQ(maps.comments.at(1).at(0).author, "Ann");
  EXPECT_EQ(maps.comments.at(1).at(0).color, (std::array<double, 3>{0.5, 1, 0}));
  EXPECT_EQ(maps.linkAnnotations.at(1).at(0).url, "https://example.org");
  EXPECT_EQ(maps.blackBoxes.at(1).at(0).rotation, 30);
  EXPECT_EQ(maps.inputBoxes.at(1).at(0).options, (std::vector<std::string>{"Yes", "No"}));
  EXPECT_EQ(maps.inputBoxes.at(1).at(1).type, FormFieldType::Radio);
  // A radio field keeps its group name as sent.
  EXPECT_EQ(maps.inputBoxes.at(1).at(1).group, "group_element_9");
  EXPECT_EQ(maps.ocrTextBlocks.at(1).at(0).bounds, (std::array<double, 4>{0.1, 0.2, 0.5, 0.05}));
  // rect is four numbers; index 2 is the third value, 60.
  EXPECT_EQ(maps.whitedOutSpans.at(1).at(0).rect[2], 60);
  // Nothing in this full request was dropped.
  EXPECT_TRUE(request.skipped.empty());
}

// Records that lack fields, use older field names or carry wrongly typed optional values still
// load, with each missing value filled by a default.
TEST(ElementRecords, OlderAndPartialRecordsTakeTheirDefaults) {
  const auto request = read(R"json({
    "annotations": {"1": [{"text": "t", "fontSize": 20, "fontWeight": "700", "color": null}]},
    "signatures": {"1": [{"data": "data:image/png;base64,iVBO"}]},
    "images": {"1": [{"data": "data:image/jpeg;base64,/9j/", "width": 120}, {"data": "data:image/gif;base64,R0lG"}]},
    "drawings": {"1": [{"paths": [{"x": 30, "y": 40}, {"x": 10, "y": 90}]}]},
    "highlights": {"1": [{"color": "rgba(255, 255, 0, 0.4)", "rects": []}]
}
, "shapes" : {
  "1" : [
    {"type" : "line", "color" : "#ff0000", "x" : 10, "y" : 20, "hasBorder" : null, "hasFill" : "yes"},
    {"type" : "rectangle", "borderColor" : 7, "color" : "#00ff00"}
  ]
},
             "comments" : {"1" : [ {"text" : "no author"}, {"text" : "empty author", "author" : "", "color" : [ 2, -1, 0.5 ]} ]},
                          "linkAnnotations" : {"1" : [ {"elementId" : 1734170000000, "url" : "u"} ]},
                                              "inputBoxes" : {"1" : [ {"type" : "slider"}, {"type" : "dropdown"} ]},
                                                             "ocrTextBlocks"
    : {"1" : [ {"text" : "lost", "bounds" : [ 0.1, null, 0.5, 0.1 ]}, {"text" : "kept", "bounds" : [ 0, 0, 1, 0.1 ]} ]},
      "tables" : {
  "1" : null
}
})json");
  const auto& maps = request.elements;
  const auto& box = maps.annotations.at(1).at(0);
  // No width gives 200, and no height gives 1.5 × fontSize = 30. The text weight "700" is read as
  // Normal, and a null colour gives "#000000".
  EXPECT_EQ(box.box.width, 200);
  EXPECT_EQ(box.box.height, 30);  // 1.5 × fontSize
  EXPECT_EQ(box.fontFamily, "helvetica");
  EXPECT_EQ(box.fontWeight, FontWeight::Normal);
  EXPECT_EQ(box.color, "#000000");
  EXPECT_FALSE(box.visualLines);

  // Records without size are written at 100 × 50; a missing format follows the data URL.
  EXPECT_EQ(maps.signatures.at(1).at(0).box.width, IMAGE_DEFAULT_WIDTH);
  EXPECT_EQ(maps.signatures.at(1).at(0).box.height, IMAGE_DEFAULT_HEIGHT);
  // The format follows the data URL: image/jpeg gives Jpeg, and the gif URL on the second record
  // gives Png.
  EXPECT_EQ(maps.images.at(1).at(0).format, ImageFormat::Jpeg);
  EXPECT_EQ(maps.images.at(1).at(0).box.width, 120);
  EXPECT_EQ(maps.images.at(1).at(0).box.height, IMAGE_DEFAULT_HEIGHT);
  EXPECT_EQ(maps.images.at(1).at(1).format, ImageFormat::Png);

  // With no box, the box is the bounds of the path points: x = min(30, 10) = 10, y = min(40, 90) =
  // 40, width 30 − 10 = 20, height 90 − 40 = 50. The stroke width defaults to 3.
  const auto& drawing = maps.drawings.at(1).at(0);
  EXPECT_EQ(drawing.box.x, 10);
  EXPECT_EQ(drawing.box.y, 40);
  EXPECT_EQ(drawing.box.width, 20);
  EXPECT_EQ(drawing.box.height, 50);
  EXPECT_EQ(drawing.strokeWidth, 3);

  // A missing type means a highlight; an rgba() colour and an empty rects list are both accepted.
  EXPECT_EQ(maps.highlights.at(1).at(0).type, MarkupType::Highlight);

  const auto& line = maps.shapes.at(1).at(0);
  EXPECT_EQ(line.borderColor, "#ff0000");  // the older `color`
  // A line with no size gets 150 × 2. Its start is (x, y + height / 2) = (10, 21) and its end is
  // (x + 150, 21) = (160, 21). A null hasBorder counts as true, and the text "yes" for hasFill
  // counts as false rather than being refused.
  EXPECT_EQ(line.box.width, 150);
  EXPECT_EQ(line.box.height, 2);
  EXPECT_TRUE(line.hasBorder);
  EXPECT_FALSE(line.hasFill);
  EXPECT_EQ(line.start.x, 10);
  EXPECT_EQ(line.start.y, 21);
  EXPECT_EQ(line.end.x, 160);
  EXPECT_EQ(line.end.y, 21);
  EXPECT_EQ(maps.shapes.at(1).at(1).borderColor, "");  // present but not text: no colour, not `color`
  // A rectangle with no width gets 100.
  EXPECT_EQ(maps.shapes.at(1).at(1).box.width, 100);

  // A missing or empty author both become "User". A missing colour is {1, 1, 0}, and out-of-range
  // channels are clamped: 2 becomes 1 and −1 becomes 0.
  EXPECT_EQ(maps.comments.at(1).at(0).author, "User");
  EXPECT_EQ(maps.comments.at(1).at(1).author, "User");
  EXPECT_EQ(maps.comments.at(1).at(0).color, (std::array<double, 3>{1, 1, 0}));
  EXPECT_EQ(maps.comments.at(1).at(1).color, (std::array<double, 3>{1, 0, 0.5}));  // clamped into 0..1
  // A numeric elementId is read as its digits in text form.
  EXPECT_EQ(maps.linkAnnotations.at(1).at(0).elementId, "1734170000000");
  // An unknown field type becomes Text, and a dropdown with no options gets three numbered default
  // options.
  EXPECT_EQ(maps.inputBoxes.at(1).at(0).type, FormFieldType::Text);
  EXPECT_EQ(maps.inputBoxes.at(1).at(1).options, (std::vector<std::string>{"Option 1", "Option 2", "Option 3"}));
  // An OCR block whose bounds contain null is dropped and reported in skipped instead of failing
  // the request; a block with no bounds at all is refused (see the last test).
  ASSERT_EQ(maps.ocrTextBlocks.at(1).size(), 1u);
  EXPECT_EQ(maps.ocrTextBlocks.at(1).at(0).text, "kept");
  EXPECT_EQ(request.skipped, (std::vector<std::string>{"elements.ocrTextBlocks[1][0] was skipped: it has no position."}));
  // A null page list for tables adds no page entry at all.
  EXPECT_TRUE(maps.tables.empty());
}

// Each malformed word is dropped without a skipped entry: a null bound, only two bounds, a
// non-text text, a missing text, and a bare string. The block and its well-formed words stay. A
// null engine_confidence reads as 0, and a block with no words list gets an empty one.
TEST(ElementRecords, RecognisedLinesKeepTheirWordsAndLeaveMalformedWordsOut) {
  const auto request = read(R"json({"ocrTextBlocks": {"1": [{"text": "one two", "bounds": [0.1, 0.2, 0.5, 0.05],
    "engine_confidence": 0.75, "words": [
      {"text": "one", "bounds": [0.1, 0.2, 0.2, 0.05], "engine_confidence": 0.5},
      {"text": "lost", "bounds": [0.1, null, 0.2, 0.05]},
      {"text": "lost", "bounds": [0.1, 0.2]},
      {"text": 7, "bounds": [0.1, 0.2, 0.2, 0.05]},
      {"bounds": [0.1, 0.2, 0.2, 0.05]},
      "lost",
      {"text": "two", "bounds": [0.35, 0.2, 0.25, 0.05], "engine_confidence": null}]},
    {"text": "no words", "bounds": [0, 0, 1, 0.1]}]}})json");
  const auto& blocks = request.elements.ocrTextBlocks.at(1);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].engineConfidence, 0.75);
  ASSERT_EQ(blocks[0].words.size(), 2u);
  EXPECT_EQ(blocks[0].words[0].text, "one");
  EXPECT_EQ(blocks[0].words[0].engineConfidence, 0.5);
  EXPECT_EQ(blocks[0].words[1].text, "two");
  EXPECT_EQ(blocks[0].words[1].bounds, (ocr::Bounds{0.35, 0.2, 0.25, 0.05}));
  EXPECT_EQ(blocks[0].words[1].engineConfidence, 0);
  EXPECT_TRUE(blocks[1].words.empty());
  EXPECT_TRUE(request.skipped.empty());
}

TEST(ElementRecords, ReadsSettingsWithTheEditorsDefaults) {
  // A null watermarkSettings and absent other settings all take the defaults checked below.
  const auto defaults = exportRequestFromJson({{"pageOrder", {1}}, {"watermarkSettings", nullptr}});
  EXPECT_FALSE(defaults.watermarkSettings.enabled);
  EXPECT_EQ(defaults.watermarkSettings.fontSize, 48);
  EXPECT_EQ(defaults.watermarkSettings.color, "#888888");
  EXPECT_EQ(defaults.watermarkSettings.rotation, -45);
  EXPECT_EQ(defaults.pageNumberSettings.format, "{n}");
  EXPECT_EQ(defaults.currentZoom, 1);

  // Settings given only in part keep the defaults for the rest, such as a crop right of 0 and the
  // watermark rotation of −45.
  const auto request = exportRequestFromJson(nlohmann::json::parse(R"({"pageOrder": [1],
    "currentZoom": 1.5,
    "pageViews": {"1": {"baseWidth": 816, "baseHeight": 1056}},
    "cropSettings": {"1": {"top": 10, "left": 5}},
    "watermarkSettings": {"enabled": true, "text": "DRAFT", "fontSize": 60, "color": "#ff0000", "opacity": 0.5},
    "pageNumberSettings": {"enabled": true, "format": "Page {n} of {total}", "position": "middle", "fontSize": 10, "startNumber": "x"}})"));
  EXPECT_EQ(request.currentZoom, 1.5);
  EXPECT_EQ(request.pageViews.at(1).baseHeight, 1056);
  EXPECT_EQ(request.cropSettings.at(1).top, 10);
  EXPECT_EQ(request.cropSettings.at(1).right, 0);
  EXPECT_EQ(request.watermarkSettings.text, "DRAFT");
  EXPECT_EQ(request.watermarkSettings.rotation, -45);
  // An unrecognised position such as "middle" falls back to BottomCenter, and an unreadable
  // startNumber becomes 1 rather than an error, unlike the watermark fontSize "48" refused below.
  EXPECT_EQ(request.pageNumberSettings.position, PageNumberPosition::BottomCenter);  // anything else
  EXPECT_EQ(request.pageNumberSettings.startNumber, 1);                              // unreadable counts as 1
  EXPECT_EQ(request.pageNumberSettings.format, "Page {n} of {total}");
}

TEST(ElementRecords, RefusesMisshapenRecordsNamingTheValue) {
  // Each case pairs input with the reason expected in the message. The message names the path to
  // the bad value, so highlights[2][1] is the second record on page 2, the first record {} being
  // accepted. Cases that start with {} use the extra argument to add a top-level member.
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"("all")", "elements must be an object of per-page maps"},
      {R"({"annotations": []})", "elements.annotations must be an object keyed by page number"},
      {R"({"annotations": {"p1": []}})", "elements.annotations has a key that is not a page number: \"p1\""},
      {R"({"annotations": {"1": {"x": 1}}})", "elements.annotations[1] must be a list of records"},
      {R"({"annotations": {"1": ["text"]}})", "elements.annotations[1][0] must be an object"},
      {R"({"annotations": {"1": [{"x": "10"}]}})", "elements.annotations[1][0].x must be a number"},
      {R"({"annotations": {"1": [{"text": 5}]}})", "elements.annotations[1][0].text must be text"},
      {R"({"annotations": {"1": [{"manuallyResized": 1}]}})", "elements.annotations[1][0].manuallyResized must be true or false"},
      {R"({"annotations": {"1": [{"visualLines": {"lines": [1]}}]}})",
       "elements.annotations[1][0].visualLines.lines must be a list of texts"},
      {R"({"highlights": {"2": [{}, {"type": "squiggly"}]}})",
       "elements.highlights[2][1].type must be \"highlight\", \"strikethrough\" or \"underline\""},
      {R"({"highlights": {"2": [{"rects": {}}]}})", "elements.highlights[2][0].rects must be a list"},
      {R"({"shapes": {"1": [{"x": 1}]}})", "elements.shapes[1][0].type must be \"rectangle\", \"circle\", \"line\" or \"arrow\""},
      {R"({"images": {"1": [{"data": 42}]}})", "elements.images[1][0].data must be a data URL or {\"$blob\": index}"},
      {R"({"comments": {"1": [{"color": [1, 1]}]}})", "elements.comments[1][0].color must be a list of 3 numbers"},
      {R"({"tables": {"1": [{"cells": [{"text": "a"}]}]}})", "elements.tables[1][0].cells[0] must be a list of cells"},
      {R"({"drawings": {"1": [{"paths": [[1, 2]]}]}})", "elements.drawings[1][0].paths[0] must be an object"},
      {R"({"ocrTextBlocks": {"1": [{"text": "a"}]}})", "elements.ocrTextBlocks[1][0].bounds is missing"},
      {R"({}, "currentZoom": 0)", "currentZoom must be a number above 0"},
      {R"({}, "cropSettings": {"1": {"top": -1}})", "cropSettings[1] has a negative margin"},
      {R"({}, "watermarkSettings": {"fontSize": "48"})", "watermarkSettings.fontSize must be a number"},
      {R"({}, "pageNumberSettings": true)", "pageNumberSettings must be an object"},
      {R"({}, "pageViews": {"1": {"baseWidth": "wide"}})", "pageViews[1].baseWidth must be a number"},
  };
  // If read returns, ADD_FAILURE records that the input was accepted and the loop goes on to the
  // next case. An exception other than Error, such as a JSON parse error, is not caught here and
  // fails the whole test.
  for (const auto& [json, reason] : cases) {
    try {
      read(json);
      ADD_FAILURE() << "accepted " << json;
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), "Invalid export request: " + reason + ".") << json;
    }
  }
}

}  // namespace
}  // namespace corvex::exporting
