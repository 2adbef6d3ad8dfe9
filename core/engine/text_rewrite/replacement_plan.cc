// Planning: each occurrence becomes mutations of the groups it covers, with the width each
// replacement takes; a replacement over several groups is cut where the widths best match.

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/engine/font_codecs/show_text_rewrite.h"
#include "core/engine/text_rewrite/text_rewrite_internal.h"

namespace corvex::engine::text_rewrite {

namespace {

// Added to a cut's cost when the cut splits a word or puts edge whitespace where the old text had
// none. One such cut outweighs any width mismatch under 1000 units, so it wins only when every
// other cut pays at least as much.
constexpr double WORD_SPLIT_PENALTY = 1000;

// One span of a fragmented occurrence: the local range it covers in its group, that range's
// measured width and character count, and whether its group lies on the same line as the previous
// span's group.
struct SpanPlan {
  size_t groupIndex = 0, localStart = 0, localEnd = 0;
  double coveredWidth = 0;
  size_t coveredLength = 0;
  bool sameLineAsPrevious = false;
};

// The old text a span covers, cut from its group's text by the span's local range.
Text coveredText(const PageRun& page, const SpanPlan& span) {
  return page.alignment.groups[span.groupIndex].text.substr(span.localStart, span.localEnd - span.localStart);
}

// True when every group of the run has the first group's font name and family, a font size within
// 0.01, and horizontal scale, character spacing and word spacing within 1e-6. A run that passes
// can be measured with one profile.
bool sharesFontAndState(const PageRun& page, const std::vector<SpanPlan>& spans, const std::vector<size_t>& run) {
  const AlignedGroup& first = page.alignment.groups[spans[run.front()].groupIndex];
  return std::all_of(run.begin(), run.end(), [&](size_t k) {
    const AlignedGroup& group = page.alignment.groups[spans[k].groupIndex];
    return group.fontName == first.fontName && group.fontFamily == first.fontFamily &&
           std::abs(group.geometry.fontSize - first.geometry.fontSize) <= 0.01 &&
           std::abs(group.horizontalScale - first.horizontalScale) <= 1e-6 && std::abs(group.charSpacing - first.charSpacing) <= 1e-6 &&
           std::abs(group.wordSpacing - first.wordSpacing) <= 1e-6;
  });
}

// One font and state: boundaries where the prefix width comes nearest the old cumulative width.
template <typename SplitsWord>
std::vector<Text> cutByCumulativeWidth(MeasureContext& measure, PageRun& page, const std::vector<SpanPlan>& spans,
                                       const std::vector<size_t>& run, const Text& text, const SplitsWord& splitsWord) {
  const AlignedGroup& firstGroup = page.alignment.groups[spans[run.front()].groupIndex];
  double totalWidth = 0;
  size_t totalLength = 0;
  Text joined;
  for (size_t k : run) {
    totalWidth += spans[k].coveredWidth;
    totalLength += spans[k].coveredLength;
    joined += coveredText(page, spans[k]);
  }
  // Mean old width per character over the run, passed to the width measurers; the divisor is at
  // least 1, so a run that covered no characters does not divide by zero.
  const double average = totalWidth / static_cast<double>(std::max<size_t>(totalLength, 1));
  MeasurementProfile profile = stateOf(firstGroup);
  const WidthFont font = fontOf(firstGroup, page.collection);
  const double joinedWidth = uncalibratedWidth(measure, font, profile, joined, average);
  // Calibration scales measured widths to the page's real ones: old spans 100 wide whose joined
  // text measures 80 give 1.25. It stays unset when either width is zero.
  if (totalWidth > 0 && joinedWidth > 0) profile.calibration = totalWidth / joinedWidth;
  std::vector<Text> chunks;
  size_t boundary = 0;
  double target = 0;
  // One boundary per span but the last; each chunk runs from the previous boundary to the chosen
  // one, so boundaries never move backwards.
  for (size_t k = 0; k + 1 < run.size(); ++k) {
    // The target is the old width up to the end of span k: spans 30 and 45 wide give targets 30,
    // then 75.
    target += spans[run[k]].coveredWidth;
    // Every span after this boundary but the last keeps at least one character.
    const size_t reserved = run.size() - k - 2;
    // With 3 spans and a 10-character text, the first boundary may reach 9 and the second 10. If
    // the text is shorter than the reservation, the search stays at the current boundary.
    const size_t last = text.size() >= reserved ? text.size() - reserved : boundary;
    size_t best = boundary;
    double bestCost = std::numeric_limits<double>::infinity();
    // Each candidate measures the whole prefix from the text's start; the strict comparison below
    // keeps the earliest position on ties.
    for (size_t position = boundary; position <= std::max(boundary, last); ++position) {
      const double width = calibratedWidth(measure, font, profile, text.substr(0, position), average);
      const double cost = std::abs(width - target) + (splitsWord(position) ? WORD_SPLIT_PENALTY : 0);
      if (cost < bestCost) {
        bestCost = cost;
        best = position;
      }
    }
    best = std::min(best, text.size());
    chunks.push_back(text.substr(boundary, best - boundary));
    boundary = best;
  }
  // The last span takes whatever remains, possibly nothing.
  chunks.push_back(text.substr(std::min(boundary, text.size())));
  return chunks;
}

// and trailing whitespace where the old text had it and words whole.
template <typename SplitsWord>
std::vector<Text> cutByMinimumCost(MeasureContext& measure, PageRun& page, const std::vector<SpanPlan>& spans,
                                   const std::vector<size_t>& run, const Text& text, const SplitsWord& splitsWord) {
  const size_t n = text.size(), count = run.size();
  constexpr double NONE = std::numeric_limits<double>::infinity();
  // best[k][p]: lowest cost of giving text[0, p) to the first k spans; from[k][p]: where span k-1 starts.
  std::vector<std::vector<double>> best(count + 1, std::vector<double>(n + 1, NONE));
  std::vector<std::vector<size_t>> from(count + 1, std::vector<size_t>(n + 1, 0));
  best[0][0] = 0;
  // Spans are filled in order; row k+1 is reached only from finite entries of row k.
  for (size_t k = 0; k < count; ++k) {
    const SpanPlan& span = spans[run[k]];
    const AlignedGroup& group = page.alignment.groups[span.groupIndex];
    const Text covered = coveredText(page, span);
    // A chunk whose first or last character differs in blankness from the old text pays the
    // penalty, so spaces stay at the edges where the old spans had them.
    const bool coveredStartsBlank = !covered.empty() && isWhitespace(covered.front());
    const bool coveredEndsBlank = !covered.empty() && isWhitespace(covered.back());
    // This span's own mean width per old character, so each chunk is measured with its own group's
    // font and state.
    const double average = span.coveredWidth / static_cast<double>(std::max<size_t>(span.coveredLength, 1));
    std::map<std::pair<size_t, size_t>, double> chunkWidths;
    for (size_t start = 0; start <= n; ++start) {
      if (best[k][start] == NONE) continue;
      // Chunks may be empty because end starts at start, but the last span must end at the text's
      // end, so the whole text is placed.
      const size_t firstEnd = k + 1 == count ? n : start;
      for (size_t end = firstEnd; end <= n; ++end) {
        const Text chunk = text.substr(start, end - start);
        auto [it, added] = chunkWidths.try_emplace({start, end}, 0.0);
        if (added) it->second = groupTextWidth(page, group, chunk, average, measure);
        double cost = std::abs(it->second - span.coveredWidth);
        if ((!chunk.empty() && isWhitespace(chunk.front())) != coveredStartsBlank) cost += WORD_SPLIT_PENALTY;
        if ((!chunk.empty() && isWhitespace(chunk.back())) != coveredEndsBlank) cost += WORD_SPLIT_PENALTY;
        // The word-split penalty is charged at the chunk's end; for the last span the end is the
        // text's end, which never counts as a split.
        if (splitsWord(end)) cost += WORD_SPLIT_PENALTY;
        // Keeps the cheapest way to place text[0, end) over k+1 spans and remembers where that
        // last chunk began, for the walk back.
        if (best[k][start] + cost < best[k + 1][end]) {
          best[k + 1][end] = best[k][start] + cost;
          from[k + 1][end] = start;
        }
      }
    }
  }
  // Empty chunks are allowed, so a partition always exists.
  std::vector<Text> chunks(count);
  // Walks back from the full text; each from entry gives where that span's chunk starts.
  size_t end = n;
  for (size_t k = count; k > 0; --k) {
    const size_t start = from[k][end];
    chunks[k - 1] = text.substr(start, end - start);
    end = start;
  }
  return chunks;
}

std::vector<Text> cutRunText(MeasureContext& measure, PageRun& page, const std::vector<SpanPlan>& spans, const std::vector<size_t>& run,
                             const Text& text) {
  // A single span takes the whole text.
  if (run.size() == 1) return {text};
  const bool hasWhitespace = std::any_of(text.begin(), text.end(), isWhitespace);
  // Word splits only count when the text has whitespace. "ABCDEF" over two spans may be cut
  // anywhere without penalty, while in "AB CD" a cut at 1 is penalised and a cut at 2 is not.
  auto splitsWord = [&](size_t position) {
    return hasWhitespace && position > 0 && position < text.size() && !isWhitespace(text[position - 1]) && !isWhitespace(text[position]);
  };
  // One font and state lets a single calibrated profile measure prefixes. Mixed fonts need each
  // chunk measured by its own group, which the minimum-cost search does.
  if (sharesFontAndState(page, spans, run)) return cutByCumulativeWidth(measure, page, spans, run, text, splitsWord);
  return cutByMinimumCost(measure, page, spans, run, text, splitsWord);
}

// Cuts the replacement over the spans of a fragmented occurrence: runs on one line share it by
// character counts, and inside a run the text is cut where the widths best match the old ones.
std::vector<std::pair<size_t, Mutation>> distributeReplacement(MeasureContext& measure, PageRun& page, const std::vector<SpanPlan>& spans,
                                                               const Text& replacement) {
  // Consecutive spans on one line form a run; a span not on the previous span's line starts a new
  // run.
  std::vector<std::vector<size_t>> runs;
  for (size_t k = 0; k < spans.size(); ++k) {
    if (k == 0 || !spans[k].sameLineAsPrevious) runs.emplace_back();
    runs.back().push_back(k);
  }
  std::vector<Text> runTexts;
  size_t taken = 0;
  // Every run but the last takes as many replacement characters as its spans covered, counting
  // each span as at least one, and the last run takes the rest. Runs that covered 5 and 6
  // characters, with the replacement "Hi there you", get "Hi th" and "ere you".
  for (size_t r = 0; r < runs.size(); ++r) {
    if (r + 1 == runs.size()) {
      runTexts.push_back(replacement.substr(std::min(taken, replacement.size())));
      break;
    }
    size_t count = 0;
    for (size_t k : runs[r]) count += std::max<size_t>(spans[k].coveredLength, 1);
    const size_t from = std::min(taken, replacement.size());
    runTexts.push_back(replacement.substr(from, count));
    // taken stops at the replacement's end, so later runs get empty text once it runs out.
    taken = from + std::min(count, replacement.size() - from);
  }
  std::vector<std::pair<size_t, Mutation>> mutations;
  for (size_t r = 0; r < runs.size(); ++r) {
    std::vector<Text> chunks = cutRunText(measure, page, spans, runs[r], runTexts[r]);
    // shift sums the width changes of this run's earlier spans, so each later span moves by what
    // the spans before it grew or shrank. Deltas of +2, then -1, give the second span a shift of 2
    // and the third a shift of 1. The sum restarts for each run.
    double shift = 0;
    for (size_t k = 0; k < runs[r].size(); ++k) {
      const SpanPlan& span = spans[runs[r][k]];
      const AlignedGroup& group = page.alignment.groups[span.groupIndex];
      // Each chunk is measured with its span's own group and that span's mean old width per
      // character.
      const double width =
          groupTextWidth(page, group, chunks[k], span.coveredWidth / static_cast<double>(std::max<size_t>(span.coveredLength, 1)), measure);
      Mutation mutation{.start = span.localStart,
                        .end = span.localEnd,
                        .replacement = chunks[k],
                        .positionShift = k == 0 ? 0 : shift,
                        .widthDelta = width - span.coveredWidth};
      shift += mutation.widthDelta;
      mutations.emplace_back(span.groupIndex, std::move(mutation));
    }
  }
  return mutations;
}

}  // namespace

// Checks the occurrence, plans mutations for the groups it covers, and only then records them on
// the page. Each refusal appends one sentence to reasons and returns, leaving the page unchanged.
void planOccurrence(const RewriteRun& run, const Occurrence& occurrence, PageRun& page, MeasureContext& measure,
                    std::vector<std::string>& reasons) {
  const TextMatchRequest& request = run.requests[occurrence.queryIndex];
  const std::string prefix = matchPrefix(request, occurrence.occurrence);
  if (occurrence.spans.empty()) return reasons.push_back(prefix + " could not be mapped to aligned text groups.");
  // Spans must cover consecutive groups: 4, 5, 6 pass, while 4 then 6 is refused.
  for (size_t k = 1; k < occurrence.spans.size(); ++k)
    if (occurrence.spans[k].groupIndex != occurrence.spans[k - 1].groupIndex + 1)
      return reasons.push_back(prefix + " is unsupported: the match spans non-consecutive aligned text groups.");
  for (const auto& span : occurrence.spans) {
    // Every show operation behind each covered group must pass isRewriteableShow on its parsed
    // stream operation.
    for (size_t show : page.alignment.groups[span.groupIndex].showOperations) {
      const ShowOperation& operation = page.collection.shows[show];
      if (!isRewriteableShow(page.collection.streams[operation.streamPlanIndex].plan.parsed.operations[operation.operationIndex]))
        return reasons.push_back(prefix + " is unsupported: grouped show operation " + operation.operatorWord +
                                 " is not yet rewriteable by zid-oroz.");
    }
  }
  if (occurrence.end > page.pageText.size()) return reasons.push_back(prefix + " resolved outside its aligned page text.");

  const Text& replacement = run.replacements[occurrence.queryIndex];
  std::vector<std::pair<size_t, Mutation>> planned;
  // A single span takes the whole replacement, measured with the mean old width per character of
  // the covered range.
  if (occurrence.spans.size() == 1) {
    const auto& span = occurrence.spans[0];
    const AlignedGroup& group = page.alignment.groups[span.groupIndex];
    const size_t length = span.localEnd - span.localStart;
    const double covered = coveredWidthOf(page, group, span.localStart, span.localEnd, measure);
    const double width = groupTextWidth(page, group, replacement, covered / static_cast<double>(std::max<size_t>(length, 1)), measure);
    planned.push_back({span.groupIndex, Mutation{.start = span.localStart,
                                                 .end = span.localEnd,
                                                 .replacement = replacement,
                                                 .positionShift = 0,
                                                 .widthDelta = width - covered}});
  } else {
    std::vector<SpanPlan> spans;
    // spans keeps occurrence order, so sameLineAsPrevious compares each group with the group of
    // the span before it.
    for (const auto& span : occurrence.spans) {
      const AlignedGroup& group = page.alignment.groups[span.groupIndex];
      SpanPlan plan{.groupIndex = span.groupIndex, .localStart = span.localStart, .localEnd = span.localEnd};
      plan.coveredLength = span.localEnd - span.localStart;
      plan.coveredWidth = coveredWidthOf(page, group, span.localStart, span.localEnd, measure);
      plan.sameLineAsPrevious = !spans.empty() && onSameLine(page.alignment.groups[spans.back().groupIndex].geometry, group.geometry);
      spans.push_back(plan);
    }
    planned = distributeReplacement(measure, page, spans, replacement);
  }
  // Ranges are half-open: in one group, [2,5) and [5,8) do not overlap, while [2,5) and [4,6) do.
  for (const auto& [groupIndex, mutation] : planned) {
    for (const Mutation& existing : page.mutations[groupIndex])
      if (mutation.start < existing.end && existing.start < mutation.end)
        return reasons.push_back(prefix + " overlaps another rewrite on the same page.");
  }
  // Carry-over: each same-line run's total width change moves what follows the run.
  double runDelta = 0;
  // planned is in span order, so consecutive entries on one line form a run. The run's summed
  // delta goes to the carry-over of its last group, and the sum then restarts. Deltas of +3 and -1
  // on one line, then +2 on the next line, add +2 to the second group and +2 to the third.
  for (size_t k = 0; k < planned.size(); ++k) {
    runDelta += planned[k].second.widthDelta;
    const bool lastOfRun = k + 1 == planned.size() || !onSameLine(page.alignment.groups[planned[k].first].geometry,
                                                                  page.alignment.groups[planned[k + 1].first].geometry);
    if (lastOfRun) {
      page.carryOver[planned[k].first] += runDelta;
      runDelta = 0;
    }
  }
  // Mutations are appended only after every check has passed.
  for (auto& [groupIndex, mutation] : planned) page.mutations[groupIndex].push_back(std::move(mutation));
}

}  // namespace corvex::engine::text_rewrite
