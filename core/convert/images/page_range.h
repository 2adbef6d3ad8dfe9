#pragma once

// The conversions' lenient page-range rule: it never refuses, it falls back to every page.

#include <cstddef>
#include <string_view>
#include <vector>

namespace corvex::convert {

// 0-based page indexes, ascending, without duplicates. Empty text or "all" is every page;
// otherwise comma-separated parts, each a page number or a range "a-b" (1-based, clipped to the
// document). Parts that cannot be read are passed over; when nothing is selected (a reversed
// range, pages past the end, nonsense) the answer is every page.
std::vector<std::size_t> lenientPageIndexes(std::string_view text, std::size_t pageCount);

}  // namespace corvex::convert
