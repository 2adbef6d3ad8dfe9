// Occurrences: the requested texts found in the aligned page texts, numbered over the document,
// each traced back to the groups it overlaps; and the tests that decide which pages take part.

#include <algorithm>

#include "core/engine/text_rewrite/text_rewrite_internal.h"

namespace corvex::engine::text_rewrite {

namespace {

// The part of the page text drawn by the supplied item with that index: its share of its
// group, by the lengths of the group's items.
std::optional<std::pair<size_t, size_t>> targetItemRange(const PageRun& page, size_t itemIndex) {
  for (const AlignedGroup& group : page.alignment.groups) {
    size_t offset = 0;
    for (size_t k : group.textItemIndexes) {
      const SourceTextItem& item = page.items[k];
      if (item.sourceIndex == itemIndex) {
        const size_t start = std::min(group.start + offset, group.end);
        return std::make_pair(start, std::min(std::max(start + item.text.size(), start + 1), group.end));
      }
      offset += item.text.size();
    }
  }
  return std::nullopt;
}

}  // namespace

std::string matchPrefix(const TextMatchRequest& request, int occurrence) {
  return "Match \"" + request.text + "\" occurrence " + std::to_string(occurrence);
}

bool pageHasRequestedText(const RewriteRun& run, const PageRun& page) {
  const Text text = lowerText(itemPageText(page.items));
  return std::any_of(run.queries.begin(), run.queries.end(), [&](const LiteralSearch& query) { return query.occursIn(text); });
}

// Whether the page's decoded operations could hold a match: the page text is the aligned
// operations' text with spaces added between groups, so a match in it is, whitespace removed,
// also in the operations' text. Right-to-left groups are reversed, so their pages always can.
bool operationsMayHoldRequestedText(const RewriteRun& run, const PageCollection& collection) {
  if (collection.rightToLeft) return true;
  if (std::any_of(run.normalizedQueries.begin(), run.normalizedQueries.end(), [](const LiteralSearch& q) { return q.pattern().empty(); }))
    return true;
  std::vector<size_t> matched(run.normalizedQueries.size(), 0);
  for (const ShowOperation& show : collection.shows) {
    for (char32_t c : show.text) {
      if (isWhitespace(c)) continue;
      const char32_t lower = lowerCase(c);
      for (size_t q = 0; q < run.normalizedQueries.size(); ++q)
        if (run.normalizedQueries[q].feed(lower, matched[q])) return true;
    }
  }
  return false;
}

std::optional<std::string> resyncSafetyReason(const RewriteRun& run, const PageRun& page) {
  const Text itemText = lowerText(itemPageText(page.items));
  const size_t base = page.items.empty() ? 0 : page.items.front().start;
  const Text pageText = lowerText(page.pageText);
  for (size_t q = 0; q < run.requests.size(); ++q) {
    if (run.queries[q].pattern().empty()) continue;
    auto itemMatches = run.queries[q].matches(itemText);
    // Skipped items and matches both run left to right: one pass finds any overlap.
    size_t match = 0;
    for (size_t skipped : page.alignment.skippedItems) {
      const size_t start = page.items[skipped].start - base, end = page.items[skipped].end - base;
      while (match < itemMatches.size() && itemMatches[match].second <= start) ++match;
      if (match < itemMatches.size() && itemMatches[match].first < end)
        return "requested text \"" + run.requests[q].text + "\" is inside text that could not be aligned (\"" +
               toUtf8(page.items[skipped].text) + "\").";
    }
    const LiteralSearch& normalizedQuery = run.normalizedQueries[q];
    const auto& skippedShows = page.alignment.skippedShows;
    for (size_t k = 0; k < skippedShows.size();) {
      Text skipped;
      size_t m = k;
      do {
        skipped += page.collection.shows[skippedShows[m]].text;
        ++m;
      } while (m < skippedShows.size() && skippedShows[m] == skippedShows[m - 1] + 1);
      if (normalizedQuery.occursIn(lowerText(normalizeText(skipped))))
        return "requested text \"" + run.requests[q].text + "\" is drawn by show operations that could not be aligned.";
      k = m;
    }
    const size_t alignedMatches = run.queries[q].matches(pageText).size();
    if (alignedMatches != itemMatches.size())
      return "requested text \"" + run.requests[q].text + "\" appears " + formatCount(itemMatches.size()) +
             " time(s) in the page text but " + formatCount(alignedMatches) + " time(s) in the aligned text.";
  }
  return std::nullopt;
}

void findOccurrences(RewriteRun& run) {
  std::vector<int> counters(run.requests.size(), 0);
  std::vector<bool> found(run.requests.size(), false);
  for (size_t p = 0; p < run.pages.size(); ++p) {
    PageRun& page = run.pages[p];
    if (!page.aligned) continue;
    const Text lower = lowerText(page.pageText);
    for (size_t q = 0; q < run.requests.size(); ++q) {
      std::optional<std::pair<size_t, size_t>> targetRange;
      if (run.requests[q].target) {
        if (found[q] || static_cast<size_t>(run.requests[q].target->page) != p + 1) continue;
        targetRange = targetItemRange(page, run.requests[q].target->itemIndex);
        if (!targetRange) continue;
      }
      size_t firstGroup = 0;  // the first group that ends after the current match starts
      for (auto [start, end] : run.queries[q].matches(lower)) {
        const int number = ++counters[q];
        if (targetRange) {
          if (found[q] || start >= targetRange->second || end <= targetRange->first) continue;
        } else if (run.requests[q].occurrence && *run.requests[q].occurrence != number) {
          continue;
        }
        Occurrence occurrence{.queryIndex = q, .occurrence = number, .pageIndex = p, .start = start, .end = end, .spans = {}};
        bool touchesUnverified = false;
        // Groups follow each other in the page text, so those a match overlaps are consecutive
        // and later matches never overlap earlier groups: the search is linear in the page.
        const auto& groups = page.alignment.groups;
        while (firstGroup < groups.size() && groups[firstGroup].end <= start) ++firstGroup;
        for (size_t g = firstGroup; g < groups.size() && groups[g].start < end; ++g) {
          const AlignedGroup& group = groups[g];
          occurrence.spans.push_back({g, std::max(start, group.start) - group.start, std::min(end, group.end) - group.start});
          touchesUnverified = touchesUnverified || group.unverifiedText;
        }
        if (touchesUnverified) {
          const bool wholeGroup = occurrence.spans.size() == 1 && page.alignment.groups[occurrence.spans[0].groupIndex].start == start &&
                                  page.alignment.groups[occurrence.spans[0].groupIndex].end == end;
          if (!(run.replacements[q].empty() && wholeGroup)) continue;
        }
        found[q] = true;
        run.occurrences.push_back(std::move(occurrence));
      }
    }
  }
  for (size_t q = 0; q < run.requests.size(); ++q)
    if ((run.requests[q].occurrence || run.requests[q].target) && !found[q])
      run.reasons.push_back(matchPrefix(run.requests[q], run.requests[q].occurrence.value_or(1)) +
                            " could not be located in text zid-oroz can rewrite; nothing was changed.");
}

}  // namespace corvex::engine::text_rewrite
