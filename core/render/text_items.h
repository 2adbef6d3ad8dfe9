#pragma once

// Text items with positions: what the engines align with content-stream text. Two sources give
// them: the rendering library (MuPDF) and the editor, which sends the items its own renderer
// (PDF.js) extracted, so both views of a page's text can be compared.

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace corvex::render {

struct TextItem {
  std::string str;                    // UTF-8
  std::array<double, 6> transform{};  // text-space to PDF user space (y up): a b c d e f
  double width = 0;                   // advance in user space
  double height = 0;                  // font size in user space
  std::string fontName;               // key into PageTextContent::styles
  // Where each character (code point of `str`) starts along the text direction, measured from the
  // origin, followed by the item's width; empty when the source does not know (the editor's items).
  std::vector<double> characterOffsets{};
  bool hasEOL = false;  // the last item of its line (readingTextContent only)
};

struct TextStyle {
  std::string fontFamily;  // "serif", "sans-serif", "monospace" or a family name
};

struct PageTextContent {
  std::vector<TextItem> items;
  std::map<std::string, TextStyle> styles;
};

class TextItemSource {
 public:
  virtual ~TextItemSource() = default;
  virtual size_t pageCount() const = 0;
  // `pageIndex` is 0-based.
  virtual PageTextContent pageTextContent(size_t pageIndex) = 0;
};

// Items supplied from outside (the editor's renderer), page by page.
class SuppliedTextItems final : public TextItemSource {
 public:
  explicit SuppliedTextItems(std::vector<PageTextContent> pages) : pages_(std::move(pages)) {}
  size_t pageCount() const override { return pages_.size(); }
  PageTextContent pageTextContent(size_t pageIndex) override;  // throws std::out_of_range past the last page

 private:
  std::vector<PageTextContent> pages_;
};

}  // namespace corvex::render
