// Alignment: runs of show operations matched with runs of text items whose text is the same
// (whitespace ignored), re-synchronising past short stretches that differ; and the page text
// laid out from the aligned groups.

#include <algorithm>

#include "core/engine/font_codecs/unicode_text.h"
#include "core/engine/text_rewrite/text_rewrite_internal.h"

namespace corvex::engine::text_rewrite {

namespace {

// Result of growing one group from a starting show and item: how many of each it took, its logical
// text, and whether it was accepted only through the single-character or undecoded-text fallback.
struct GroupGrowth {
  bool ok = false;
  size_t showCount = 0, itemCount = 0;
  bool unverified = false;
  bool rightToLeft = false;
  Text logicalText;
  std::string reason;
};

// Grows in time linear in the group's text: the normalised texts are extended as operations and
// items are taken, and a left-to-right comparison resumes where the last one stopped. Only a
// right-to-left candidate (every codec right-to-left) is compared afresh at each step.
GroupGrowth tryAlignTextGroup(const std::vector<ShowOperation>& shows, const std::vector<SourceTextItem>& items, size_t s, size_t i) {
  GroupGrowth growth;
  Text showText, itemText;
  Text ns, ni;  // normalised; the show text in stream order
  bool rtlCodecs = true;
  size_t verified = 0;  // leading characters of ns and ni known to agree
  auto appendNormalized = [](Text& to, const Text& from) {
    for (char32_t c : from)
      if (!isWhitespace(c)) to.push_back(c);
  };
  auto takeShow = [&] {
    const ShowOperation& show = shows[s + growth.showCount++];
    showText += show.text;
    appendNormalized(ns, show.text);
    rtlCodecs = rtlCodecs && show.fontCodec && show.fontCodec->rtlLogicalOrder();
  };
  auto takeItem = [&] {
    const Text& text = items[i + growth.itemCount++].text;
    itemText += text;
    appendNormalized(ni, text);
  };
  auto logicalText = [&](bool rtl) { return rtl ? Text(showText.rbegin(), showText.rend()) : showText; };
  takeShow();
  takeItem();
  while (true) {
    // Right-to-left is chosen only when every codec taken so far reports right-to-left logical
    // order and the show text is predominantly right-to-left.
    const bool rtl = rtlCodecs && isPredominantlyRtlText(toUtf8(showText));
    bool fits = false, equal = false;
    if (rtl) {
      const Text logical(ns.rbegin(), ns.rend());
      // The reversed stream text and the item text agree so far when the shorter is a suffix of
      // the longer; this check is redone in full at each step.
      const Text& shorter = logical.size() <= ni.size() ? logical : ni;
      const Text& longer = logical.size() <= ni.size() ? ni : logical;
      fits = longer.ends_with(shorter);
      equal = logical == ni;
    } else {
      const size_t limit = std::min(ns.size(), ni.size());
      while (verified < limit && ns[verified] == ni[verified]) ++verified;
      fits = verified == limit;
      equal = fits && ns.size() == ni.size();
    }
    // Texts equal only because both are empty are not accepted; growth continues until something
    // non-empty is taken.
    if (equal && (!showText.empty() || !itemText.empty())) {
      growth.ok = true;
      growth.rightToLeft = rtl;
      growth.logicalText = logicalText(rtl);
      return growth;
    }
    if (fits) {
      // The shorter side takes its next entry. For example, a show text "Hel" against an item
      // "Hello" takes another show. When that side has nothing left, growth falls through to the
      // fallback.
      if (ns.size() <= ni.size() && s + growth.showCount < shows.size()) {
        takeShow();
        continue;
      }
      if (ns.size() > ni.size() && i + growth.itemCount < items.size()) {
        takeItem();
        continue;
      }
    }
    // The fallback applies only to a one-to-one pair: two single differing characters, or a show
    // text that looks undecoded against non-blank item text, are accepted but flagged unverified.
    if (growth.showCount == 1 && growth.itemCount == 1) {
      const bool singleCharacters = ns.size() == 1 && ni.size() == 1 && showText.size() == 1 && itemText.size() == 1;
      if (singleCharacters || (!isBlank(itemText) && isSuspiciousUndecodedShowText(toUtf8(showText)))) {
        growth.ok = true;
        growth.unverified = true;
        growth.rightToLeft = rtl;
        growth.logicalText = logicalText(rtl);
        return growth;
      }
    }
    growth.reason = "zid-oroz text rewrite could not align text near show op " + formatCount(s + 1) + " (\"" + toUtf8(showText) +
                    "\") and text item " + formatCount(i + 1) + " (\"" + toUtf8(itemText) + "\").";
    return growth;
  }
}

// The geometry runs from the first item's start to the last item's end, with the largest font size
// among the items. The width is that span projected on the first item's direction, floored at 0.
// Example: start (100, 700), end (160, 700), direction (1, 0) gives width 60.
AlignedGroup makeGroup(const GroupGrowth& growth, size_t s, size_t i, const std::vector<SourceTextItem>& items) {
  AlignedGroup group;
  for (size_t k = 0; k < growth.showCount; ++k) group.showOperations.push_back(s + k);
  for (size_t k = 0; k < growth.itemCount; ++k) group.textItemIndexes.push_back(i + k);
  group.text = growth.logicalText;
  group.unverifiedText = growth.unverified;
  group.rightToLeft = growth.rightToLeft;
  const SourceTextItem& first = items[i];
  // itemCount is at least 1 because growth always takes one item before checking.
  const SourceTextItem& last = items[i + growth.itemCount - 1];
  group.geometry = first.geometry;
  group.geometry.endX = last.geometry.endX;
  group.geometry.endY = last.geometry.endY;
  for (size_t k = 0; k < growth.itemCount; ++k) group.geometry.fontSize = std::max(group.geometry.fontSize, items[i + k].geometry.fontSize);
  group.width = std::max(0.0, (last.geometry.endX - first.geometry.x) * first.geometry.directionX +
                                  (last.geometry.endY - first.geometry.y) * first.geometry.directionY);
  group.fontFamily = first.fontFamily;
  group.fontName = first.fontName;
  return group;
}

size_t nonWhitespaceCount(const Text& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char32_t c) { return !isWhitespace(c); }));
}

}  // namespace

// Greedy: each accepted group advances both cursors past what it took. On failure, the first
// reason is kept and a later point where alignment resumes is searched for.
PageAlignment alignTextShowOperationsToItems(const std::vector<ShowOperation>& shows, const std::vector<SourceTextItem>& items) {
  PageAlignment alignment;
  size_t s = 0, i = 0;
  while (s < shows.size() && i < items.size()) {
    GroupGrowth growth = tryAlignTextGroup(shows, items, s, i);
    if (growth.ok) {
      alignment.groups.push_back(makeGroup(growth, s, i, items));
      s += growth.showCount;
      i += growth.itemCount;
      continue;
    }
    if (alignment.firstFailure.empty()) alignment.firstFailure = growth.reason;
    bool found = false;
    // Skips are tried by total distance from 1 to 24, at most 12 shows and 12 items, fewer skipped
    // shows first; distance 3 tries (0 shows, 3 items), (1, 2), (2, 1), (3, 0).
    for (size_t distance = 1; distance <= 24 && !found; ++distance) {
      for (size_t skipShows = 0; skipShows <= std::min<size_t>(distance, 12) && !found; ++skipShows) {
        const size_t skipItems = distance - skipShows;
        if (skipItems > 12) continue;
        const size_t ns = s + skipShows, ni = i + skipItems;
        if (ns >= shows.size() || ni >= items.size()) continue;
        GroupGrowth candidate = tryAlignTextGroup(shows, items, ns, ni);
        // A resume point must be a verified group with at least four non-whitespace item
        // characters. When both sides continue past it, the following group must align too, so a
        // short chance match cannot anchor the alignment.
        if (!candidate.ok || candidate.unverified) continue;
        Text itemText;
        for (size_t k = 0; k < candidate.itemCount; ++k) itemText += items[ni + k].text;
        if (nonWhitespaceCount(itemText) < 4) continue;
        const size_t after = ns + candidate.showCount, afterItem = ni + candidate.itemCount;
        if (after < shows.size() && afterItem < items.size() && !tryAlignTextGroup(shows, items, after, afterItem).ok) continue;
        for (size_t k = s; k < ns; ++k) alignment.skippedShows.push_back(k);
        for (size_t k = i; k < ni; ++k) alignment.skippedItems.push_back(k);
        s = ns;
        i = ni;
        found = true;
      }
    }
    // With no resume point in that window, the alignment is returned with ok false and
    // firstFailure set.
    if (!found) return alignment;
  }
  // Trailing blank shows and items are ignored. Up to 12 leftovers per side are recorded as
  // skipped; more leave the alignment failed.
  size_t showEnd = shows.size(), itemEnd = items.size();
  while (showEnd > s && isBlank(shows[showEnd - 1].text)) --showEnd;
  while (itemEnd > i && isBlank(items[itemEnd - 1].text)) --itemEnd;
  if (showEnd > s || itemEnd > i) {
    const std::string exhausted = "zid-oroz text rewrite exhausted alignment early: matched " + formatCount(s) + "/" +
                                  formatCount(shows.size()) + " show operations and " + formatCount(i) + "/" + formatCount(items.size()) +
                                  " text items.";
    if (alignment.firstFailure.empty()) alignment.firstFailure = exhausted;
    if (showEnd - s > 12 || itemEnd - i > 12) return alignment;
    for (size_t k = s; k < showEnd; ++k) alignment.skippedShows.push_back(k);
    for (size_t k = i; k < itemEnd; ++k) alignment.skippedItems.push_back(k);
  }
  alignment.ok = true;
  // resynchronised records that some shows or items were skipped rather than matched.
  alignment.resynchronised = !alignment.skippedShows.empty() || !alignment.skippedItems.empty();
  return alignment;
}

void layOutPageText(PageRun& page) {
  page.pageText.clear();
  const AlignedGroup* previous = nullptr;
  for (AlignedGroup& group : page.alignment.groups) {
    // A space is inserted between groups when needsSyntheticSpace calls for it; each group's start
    // and end index its own text in pageText, not that space.
    if (previous && needsSyntheticSpace(previous->geometry, previous->text, group.geometry, group.text, false))
      page.pageText.push_back(U' ');
    group.start = page.pageText.size();
    page.pageText += group.text;
    group.end = page.pageText.size();
    // Spacing state is taken from the group's first show only.
    const ShowOperation& first = page.collection.shows[group.showOperations.front()];
    group.horizontalScale = first.horizontalScale;
    group.charSpacing = first.charSpacing;
    group.wordSpacing = first.wordSpacing;
    previous = &group;
  }
}

}  // namespace corvex::engine::text_rewrite
