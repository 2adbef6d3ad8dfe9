#pragma once

// A Word document (Office Open XML, WordprocessingML) written from paragraphs: runs of text with
// font, size, weight and marking, bullet and numbered list items, pictures and page breaks, in one
// Letter-sized section.

#include <cstdint>
#include <variant>
#include <vector>

#include "core/convert/docx/docx_model.h"

namespace corvex::convert::docx {

// Space around a paragraph in twentieths of a point, and its line height in 240ths of a line.
struct ParagraphSpacing {
  int before = 0;
  int after = 0;
  int line = 240;
};

enum class ListKind { none, bullet, numbered };

struct TextParagraph {
  std::vector<Run> runs;
  ListKind list = ListKind::none;  // level 0 of the bullet list or of "default-numbering" ("1.", "2.", …)
  ParagraphSpacing spacing{};
};

// A centred paragraph holding only the picture at its size in pixels (96 per inch).
struct PictureParagraph {
  std::vector<uint8_t> blob;
  ImageFormat format = ImageFormat::png;
  int widthPixels = 0;
  int heightPixels = 0;
  ParagraphSpacing spacing{};
};

struct PageBreakParagraph {};

using DocxParagraph = std::variant<TextParagraph, PictureParagraph, PageBreakParagraph>;

// English Metric Units per pixel at 96 pixels per inch.
inline constexpr long long EMU_PER_PIXEL = 9525;

// The .docx package (a ZIP archive, "[Content_Types].xml" first). Text is written as XML 1.0
// allows: characters it forbids are dropped, spaces are kept. Throws corvex::Error when the
// archive cannot be built.
std::vector<uint8_t> writeDocxPackage(std::vector<DocxParagraph> paragraphs);

}  // namespace corvex::convert::docx
