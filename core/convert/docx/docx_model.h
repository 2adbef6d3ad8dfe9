#pragma once

// The records the Word export passes between its stages: what a page gives (text items, images,
// marking annotations) and what the writer puts into the document (runs).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvex::convert::docx {

// A Link, Highlight, Underline or StrikeOut annotation of a page.
struct AnnotationItem {
  std::string subtype;
  // The rectangle measured from the page's top left: left, top, right, bottom.
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::string url;                   // links only
  std::optional<std::string> color;  // "rgb(r, g, b)"; none when the annotation has no colour
  int pageIndex = 1;                 // 1-based
};

// One piece of text; pieces close enough are merged into one before paragraphs are built.
struct TextItem {
  std::u32string text;
  // The font's name as the text extraction reports it ("ABCDEF+Calibri-Bold"), its generic family
  // ("sans-serif", "serif", "monospace") when it has none, or "unknown"; the run's font is
  // written from it through the font map.
  std::string fontName = "unknown";
  // The font's own name (subset prefix kept, e.g. "ABCDEF+Helvetica-Bold"): weight and style are
  // guessed from it, since the generic family says nothing about them.
  std::string realFontName;
  double fontSize = 0;
  double x = 0;
  double y = 0;  // the baseline, measured from the page's top
  double width = 0;
  bool hasEOL = false;
  int pageIndex = 1;  // 1-based
  std::optional<AnnotationItem> annotation{};
};

enum class ImageFormat { png, jpeg };

struct ImageItem {
  std::vector<uint8_t> blob;
  ImageFormat format = ImageFormat::png;
  double x = 0, y = 0;  // the image's top left, measured from the page's top left, in points
  double width = 0, height = 0;
  int pageIndex = 1;
};

// A run of text as the document writes it.
struct Run {
  std::u32string text{};
  std::string font{};  // family name
  int halfPoints = 22;
  bool bold = false;
  bool italic = false;
  std::string color = "000000";
  std::string highlight{};  // a highlight colour name; empty for none
  bool underline = false;
  bool strike = false;
};

}  // namespace corvex::convert::docx
