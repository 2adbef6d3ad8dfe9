/*
 * Turns page-range text into sorted 0-based page indexes by marking a flag per page, and falls
 * back to every page whenever nothing readable is selected.
 */
#include "core/convert/images/page_range.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "core/util/ascii_text.h"

namespace corvex::convert {

namespace {

// A whole number written with digits only; nothing for anything else.
std::optional<long long> numberIn(std::string_view text) {
  text = util::trimAsciiSpace(text);
  if (text.empty()) return std::nullopt;
  long long value = 0;
  // from_chars must consume the whole trimmed part, so "3a" and "+3" give nothing. A minus sign
  // parses but fails value < 0, and an overflowing number fails as out of range.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

bool isAll(std::string_view text) {
  text = util::trimAsciiSpace(text);
  return text.empty() || util::asciiLowerCase(text) == "all";
}

}  // namespace

std::vector<std::size_t> lenientPageIndexes(std::string_view text, std::size_t pageCount) {
  std::vector<std::size_t> every(pageCount);
  for (std::size_t i = 0; i < pageCount; ++i) every[i] = i;
  if (isAll(text) || pageCount == 0) return every;

  const long long last = static_cast<long long>(pageCount);
  // The flags drop duplicates and sort at once: "3,1-3" gives indexes 0, 1, 2.
  std::vector<bool> selected(pageCount, false);
  bool any = false;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view part = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    std::optional<long long> from;
    std::optional<long long> to;
    if (const std::size_t dash = part.find('-'); dash != std::string_view::npos) {
      from = numberIn(part.substr(0, dash));
      to = numberIn(part.substr(dash + 1));
    } else {
      from = numberIn(part);
      to = from;
    }
    if (!from || !to) continue;
    // Clipping makes "0-2" start at page 1. With 5 pages, "4-9" selects pages 4 and 5 and "7"
    // selects nothing. A reversed "3-1" runs no loop at all.
    for (long long page = std::max(*from, 1LL); page <= std::min(*to, last); ++page) {
      selected[static_cast<std::size_t>(page - 1)] = true;
      any = true;
    }
  }
  if (!any) return every;
  std::vector<std::size_t> pages;
  for (std::size_t i = 0; i < pageCount; ++i)
    if (selected[i]) pages.push_back(i);
  return pages;
}

}  // namespace corvex::convert
