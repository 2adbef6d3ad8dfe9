// The text items of a page: the rendering library's (or the caller's) reading of its text,
// with positions and sizes, in reading order.

#include <algorithm>
#include <cmath>

#include "core/engine/text_rewrite/text_rewrite_internal.h"

namespace corvex::engine::text_rewrite {

// Only non-empty raw items are kept, but sourceIndex stays the raw index so empty items still
// count. Offsets start at 0 on each page and advance by each item's length, plus one wherever
// needsSyntheticSpace finds a missing space after the previous kept item.
std::vector<SourceTextItem> readPageTextItems(const render::PageTextContent& content, int page) {
  std::vector<SourceTextItem> items;
  items.reserve(content.items.size());
  size_t offset = 0;
  for (size_t index = 0; index < content.items.size(); ++index) {
    const render::TextItem& raw = content.items[index];
    if (raw.str.empty()) continue;
    SourceTextItem item;
    item.page = page;
    item.sourceIndex = index;
    item.text = toText(raw.str);
    item.fontName = raw.fontName;
    if (auto style = content.styles.find(raw.fontName); style != content.styles.end()) item.fontFamily = style->second.fontFamily;
    const auto& [a, b, c, d, e, f] = raw.transform;
    // The six transform numbers are a..f, with e and f the origin. An all-zero transform counts as
    // none, and the size then falls back to the item's height, clamped at 0.
    const bool hasTransform = std::any_of(raw.transform.begin(), raw.transform.end(), [](double v) { return v != 0; });
    LineRun& g = item.geometry;
    g.x = e;
    g.y = f;
    item.width = raw.width;
    // Example: transform (12, 0, 0, 12, e, f) gives max(12, 12, 12) = 12.
    g.fontSize = hasTransform ? std::max({std::hypot(a, b), std::hypot(c, d), std::abs(d)}) : std::max(0.0, raw.height);
    const double length = std::hypot(a, b);
    // A near-zero (a, b) keeps LineRun's default direction (1, 0).
    if (length > 1e-6) {
      g.directionX = a / length;
      g.directionY = b / length;
    }
    g.endX = g.x + g.directionX * item.width;
    g.endY = g.y + g.directionY * item.width;
    // Consecutive items of one page are never on another page, hence false.
    if (!items.empty() && needsSyntheticSpace(items.back().geometry, items.back().text, g, item.text, false)) ++offset;
    item.start = offset;
    item.end = offset + item.text.size();
    offset = item.end;
    items.push_back(std::move(item));
  }
  return items;
}

Text itemPageText(const std::vector<SourceTextItem>& items) {
  Text text;
  for (size_t k = 0; k < items.size(); ++k) {
    // The spaces filled in equal the offset gap, which readPageTextItems leaves at 0 or 1.
    if (k > 0) text.append(items[k].start - items[k - 1].end, U' ');
    text += items[k].text;
  }
  return text;
}

bool itemsSupplied(const RewriteRun& run, size_t pageIndex) {
  return run.environment.textItems != nullptr || run.environment.pageTextItems.contains(pageIndex);
}

void readItems(RewriteRun& run, ItemReader& reader, PageRun& page, size_t pageIndex) {
  // Precedence: the page's supplied items, then the caller's source, then the rendering library.
  if (const auto supplied = run.environment.pageTextItems.find(pageIndex); supplied != run.environment.pageTextItems.end()) {
    page.items = readPageTextItems(supplied->second, page.collection.page);
    return;
  }
  if (render::TextItemSource* source = run.environment.textItems) {
    render::PageTextContent content;
    {
      // Only the source's calls run under the lock; parsing happens after it is released.
      const std::lock_guard lock(run.itemSourceLock);
      // A page beyond the source's count leaves page.items as it was.
      if (pageIndex >= source->pageCount()) return;
      content = source->pageTextContent(pageIndex);
    }
    page.items = readPageTextItems(content, page.collection.page);
    return;
  }
  // Opened on first need and reused for this reader's later pages.
  if (!reader.renderDocument) reader.renderDocument = render::openRenderDocument(run.input);
  if (pageIndex < reader.renderDocument->pageCount())
    page.items = readPageTextItems(reader.renderDocument->pageTextContent(pageIndex), page.collection.page);
}

}  // namespace corvex::engine::text_rewrite
