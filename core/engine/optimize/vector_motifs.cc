/*
 * Finds filled paths that repeat with the same shape in page content streams and draws each such
 * shape once, from a shared Form XObject. collectReusablePathChunks parses one decoded stream,
 * follows the q/Q/cm transform state, and cuts runs of path-construction operators ending in a
 * fill into PathChunks. Each chunk's signature records its operators and its coordinates relative
 * to the first point. promoteRepeatedPathChunksToForms decodes each non-image inventory entry and
 * groups chunks by signature (findCandidates), keeping groups whose estimated byte saving meets
 * one of two thresholds; takeCandidates then picks at most MAX_MOTIFS. Each chosen motif becomes a
 * form added to every page that shows it, each occurrence becomes a translated invocation, and
 * each edited stream is rewritten once.
 */
#include "core/engine/optimize/vector_motifs.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>

#include "core/engine/content_stream/content_stream.h"
#include "core/engine/optimize/page_content_inventory.h"
#include "core/engine/optimize/page_xobjects.h"
#include "core/pdf/pdf_number.h"
#include "core/pdf/pdf_stream.h"

namespace corvex::engine::optimize {

namespace {

// Prefix handed to firstFreeXObjectName when a chosen motif is named.
constexpr std::string_view FORM_PREFIX = "Pfx__zidOroz";
// Used only to size invocations in findCandidates, before any real form name has been picked.
constexpr std::string_view MEASURING_NAME = "Pfx__zidOroz999";
constexpr size_t MAX_MOTIFS = 8;
constexpr size_t LARGE_EXEMPLAR_BYTES = 50000;
constexpr long long LARGE_MIN_SAVING = 65536;
constexpr size_t FREQUENT_MIN_OCCURRENCES = 100;
constexpr long long FREQUENT_MIN_SAVING = 2048;
// Added once per candidate to its cost, along with the exemplar's own bytes.
constexpr long long FORM_OVERHEAD = 256;

// Identity means only identity matrices are in effect. Translation means only unit-scale
// translations are in effect. Complex means anything else, including a cm whose operands are not
// six numbers.
enum class TransformKind { Identity, Translation, Complex };

std::string number6(double value) { return pdf::formatPdfNumber(value, 6); }

bool allNumbers(std::span<const Token> operands, size_t count) {
  if (operands.size() != count) return false;
  return std::all_of(operands.begin(), operands.end(), [](const Token& token) { return token.kind == TokenKind::Number; });
}

// Examples: "1 0 0 1 0 0 cm" is Identity, "1 0 0 1 5 7 cm" is Translation, and "2 0 0 2 0 0 cm" is
// Complex.
TransformKind kindOfMatrix(const ContentStreamOperation& cm) {
  if (!allNumbers(cm.operands, 6)) return TransformKind::Complex;
  const auto& m = cm.operands;
  if (m[0].number() != 1 || m[1].number() != 0 || m[2].number() != 0 || m[3].number() != 1) return TransformKind::Complex;
  return m[4].number() == 0 && m[5].number() == 0 ? TransformKind::Identity : TransformKind::Translation;
}

// Yields the stronger of the two kinds in the order Identity, Translation, Complex; two
// translations stay Translation.
TransformKind combine(TransformKind a, TransformKind b) {
  if (a == TransformKind::Complex || b == TransformKind::Complex) return TransformKind::Complex;
  if (a == TransformKind::Translation || b == TransformKind::Translation) return TransformKind::Translation;
  return TransformKind::Identity;
}

// Numeric operands each construction operator takes; nothing for other operators.
std::optional<size_t> constructionOperandCount(std::string_view op) {
  // An engaged optional is true even when it holds 0, so "h" counts as a construction operator in
  // every test that checks only for a value.
  if (op == "m" || op == "l") return 2;
  if (op == "c") return 6;
  if (op == "v" || op == "y" || op == "re") return 4;
  if (op == "h") return 0;
  return std::nullopt;
}

// Only these non-stroking fills end a chunk; any other painting operator ends the run without
// making a chunk.
bool isFill(std::string_view op) { return op == "f" || op == "F" || op == "f*"; }

// The signature holds coordinates relative to the chunk's origin, while the bounds stay in
// absolute coordinates for the form's BBox.
struct ChunkBuilder {
  std::string signature;
  PathChunk chunk;

  void addPoint(double x, double y) {
    chunk.minX = std::min(chunk.minX, x);
    chunk.minY = std::min(chunk.minY, y);
    chunk.maxX = std::max(chunk.maxX, x);
    chunk.maxY = std::max(chunk.maxY, y);
  }

  // Example: with origin (100,200), the point (110,205) adds the offsets 10 and 5, formatted to
  // six decimals.
  void appendPoint(double x, double y) {
    signature += number6(x - chunk.originX);
    signature += ',';
    signature += number6(y - chunk.originY);
    addPoint(x, y);
  }
};

// The path chunk these operations make, or nothing when they do not start a path or an operand is
// malformed.
std::optional<PathChunk> buildReusablePathChunk(std::span<const ContentStreamOperation> operations) {
  if (operations.size() < 2) return std::nullopt;
  const auto& head = operations.front();
  if (head.operatorWord != "m" && head.operatorWord != "re") return std::nullopt;
  for (const auto& operation : operations) {
    const auto count = constructionOperandCount(operation.operatorWord);
    if (count && !allNumbers(operation.operands, *count)) return std::nullopt;
  }
  ChunkBuilder builder;
  PathChunk& chunk = builder.chunk;
  chunk.start = head.start;
  chunk.end = operations.back().end;
  chunk.originX = head.operands[0].number();
  chunk.originY = head.operands[1].number();
  chunk.minX = chunk.maxX = chunk.originX;
  chunk.minY = chunk.maxY = chunk.originY;
  auto& signature = builder.signature;
  for (size_t i = 0; i < operations.size(); ++i) {
    const auto& operation = operations[i];
    const auto op = operation.operatorWord;
    if (i > 0) signature += '|';
    signature += op;
    const auto& operands = operation.operands;
    // The corner is written relative to the origin, so it is always 0,0 for a leading re. Width
    // and height are written as they are, because they are extents and not positions. Adding the
    // far corner with min/max also covers negative width or height.
    if (op == "re") {
      const double x = operands[0].number(), y = operands[1].number();
      const double w = operands[2].number(), h = operands[3].number();
      signature += ':';
      builder.appendPoint(x, y);
      signature += ';' + number6(w) + ',' + number6(h);
      builder.addPoint(x + w, y + h);
    } else if (!operands.empty() && constructionOperandCount(op)) {
      signature += ':';
      // Operands are read in x,y pairs, so c gives three points and m or l give one.
      for (size_t n = 0; n + 1 < operands.size(); n += 2) {
        if (n > 0) signature += ';';
        builder.appendPoint(operands[n].number(), operands[n + 1].number());
      }
    }
  }
  chunk.signature = std::move(signature);
  return chunk;
}

struct Occurrence {
  size_t stream = 0;  // index into the decoded streams
  size_t chunk = 0;   // index into that stream's chunks
};

// largeLowOccurrence records that the group qualified by the large rule; buildMotifForm then pads
// its BBox more.
struct Candidate {
  std::vector<Occurrence> occurrences;
  long long saving = 0;
  size_t exemplarLength = 0;
  bool largeLowOccurrence = false;
};

// q/Q keeps the translation from leaking into the operations after the invocation.
std::string invocation(const PathChunk& chunk, std::string_view name) {
  return "q 1 0 0 1 " + number6(chunk.originX) + " " + number6(chunk.originY) + " cm /" + std::string(name) + " Do Q";
}

struct DecodedStream {
  size_t entry = 0;
  std::string source;
  std::vector<PathChunk> chunks;
};

// The map keys are views of signatures held in `streams`, so the streams must stay unchanged while
// the map is in use. Groups keep first-seen order.
std::vector<Candidate> findCandidates(const std::vector<DecodedStream>& streams) {
  std::unordered_map<std::string_view, size_t> groupOf;
  std::vector<std::vector<Occurrence>> groups;
  for (size_t s = 0; s < streams.size(); ++s) {
    for (size_t c = 0; c < streams[s].chunks.size(); ++c) {
      auto [it, added] = groupOf.try_emplace(streams[s].chunks[c].signature, groups.size());
      if (added) groups.emplace_back();
      groups[it->second].push_back({s, c});
    }
  }
  std::vector<Candidate> candidates;
  for (auto& occurrences : groups) {
    if (occurrences.size() < 2) continue;
    long long original = 0, replacement = 0;
    bool oneStream = true;
    for (const auto& occurrence : occurrences) {
      const auto& chunk = streams[occurrence.stream].chunks[occurrence.chunk];
      original += static_cast<long long>(chunk.end - chunk.start);
      replacement += static_cast<long long>(invocation(chunk, MEASURING_NAME).size());
      oneStream = oneStream && occurrence.stream == occurrences.front().stream;
    }
    const auto& exemplar = streams[occurrences.front().stream].chunks[occurrences.front().chunk];
    const size_t exemplarLength = exemplar.end - exemplar.start;
    // Example: 100 occurrences of a 60-byte path with 40-byte invocations give 6000 − (4000 + 60 +
    // 256) = 1684, which is under FREQUENT_MIN_SAVING, so the group is dropped.
    const long long saving = original - (replacement + static_cast<long long>(exemplarLength) + FORM_OVERHEAD);
    // The large rule needs an exemplar of at least 50000 bytes, a saving of at least 65536, and
    // every occurrence in one stream. The frequent rule needs at least 100 occurrences and a
    // saving of at least 2048.
    const bool large = exemplarLength >= LARGE_EXEMPLAR_BYTES && saving >= LARGE_MIN_SAVING && oneStream;
    const bool frequent = occurrences.size() >= FREQUENT_MIN_OCCURRENCES && saving >= FREQUENT_MIN_SAVING;
    if (!large && !frequent) continue;
    candidates.push_back({std::move(occurrences), saving, exemplarLength, large});
  }
  // Orders by saving, then occurrence count, then exemplar length, all descending; the stable sort
  // keeps first-seen group order for full ties.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.saving != b.saving) return a.saving > b.saving;
    if (a.occurrences.size() != b.occurrences.size()) return a.occurrences.size() > b.occurrences.size();
    return a.exemplarLength > b.exemplarLength;
  });
  return candidates;
}

// Byte ranges already given to a motif, per stream (start → end).
using TakenRanges = std::vector<std::map<size_t, size_t>>;

// Ranges are half-open. Only the first taken range starting at or after chunk.start and the range
// just before it can overlap. Example: with 100→150 taken, [140,160) overlaps but [150,170) does
// not.
bool overlapsTaken(const std::map<size_t, size_t>& taken, const PathChunk& chunk) {
  auto after = taken.lower_bound(chunk.start);
  if (after != taken.end() && after->first < chunk.end) return true;
  if (after == taken.begin()) return false;
  return std::prev(after)->second > chunk.start;
}

// Greedy in the sorted order. A candidate is dropped whole if any one of its occurrences overlaps
// a range already taken, and picking stops at MAX_MOTIFS.
std::vector<Candidate> takeCandidates(std::vector<Candidate> candidates, const std::vector<DecodedStream>& streams) {
  TakenRanges taken(streams.size());
  std::vector<Candidate> chosen;
  for (auto& candidate : candidates) {
    if (chosen.size() == MAX_MOTIFS) break;
    const bool overlaps = std::any_of(candidate.occurrences.begin(), candidate.occurrences.end(), [&](const Occurrence& o) {
      return overlapsTaken(taken[o.stream], streams[o.stream].chunks[o.chunk]);
    });
    if (overlaps) continue;
    for (const auto& o : candidate.occurrences) {
      const auto& chunk = streams[o.stream].chunks[o.chunk];
      taken[o.stream][chunk.start] = chunk.end;
    }
    chosen.push_back(std::move(candidate));
  }
  return chosen;
}

// Also used for /Matrix; each value is stored as a real formatted to six decimals.
QPDFObjectHandle rectangleArray(std::initializer_list<double> values) {
  auto array = QPDFObjectHandle::newArray();
  for (double value : values) array.appendItem(QPDFObjectHandle::newReal(number6(value)));
  return array;
}

// The form content is the exemplar's bytes, fill operator included, copied from the first
// occurrence's stream. Every occurrence is then drawn with those exact bytes, so differences finer
// than the signature's formatting are not kept.
QPDFObjectHandle buildMotifForm(QPDF& qpdf, const DecodedStream& stream, const Candidate& candidate) {
  const auto& exemplar = stream.chunks[candidate.occurrences.front().chunk];
  auto form = pdf::newFlateStream(qpdf, std::string_view(stream.source).substr(exemplar.start, exemplar.end - exemplar.start));
  const double pad = candidate.largeLowOccurrence ? 128 : 8;
  auto dict = form.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  dict.replaceKey("/FormType", QPDFObjectHandle::newInteger(1));
  // The form is drawn in the exemplar's original coordinates. The Matrix moves the exemplar's
  // origin to 0,0, and each invocation's cm then moves 0,0 to that occurrence's origin.
  dict.replaceKey("/Matrix", rectangleArray({1, 0, 0, 1, -exemplar.originX, -exemplar.originY}));
  // The BBox is in form space, which holds the exemplar's absolute coordinates, padded by 128 for
  // large motifs and 8 for others.
  dict.replaceKey("/BBox", rectangleArray({exemplar.minX - pad, exemplar.minY - pad, exemplar.maxX + pad, exemplar.maxY + pad}));
  return form;
}

struct Replacement {
  size_t start = 0;
  size_t end = 0;
  std::string text;
};

// Ranges must not overlap, and all of them are offsets into the same unedited `source`. Sorting by
// start lets one forward pass copy the gaps between them.
std::string applyReplacements(std::string_view source, std::vector<Replacement> replacements) {
  std::sort(replacements.begin(), replacements.end(), [](const Replacement& a, const Replacement& b) { return a.start < b.start; });
  std::string result;
  result.reserve(source.size());
  size_t cursor = 0;
  for (const auto& replacement : replacements) {
    result.append(source.substr(cursor, replacement.start - cursor));
    result += replacement.text;
    cursor = replacement.end;
  }
  result.append(source.substr(cursor));
  return result;
}

}  // namespace

// `kinds` is a stack of transform kinds: q copies the top, Q pops it but never the base entry, and
// cm combines into the top. Any q, Q or cm, any other non-fill operator, or a construction
// operator under a Complex transform drops the open run. A fill closes the run into a chunk, and
// any run still open at the end is handed to finish.
std::vector<PathChunk> collectReusablePathChunks(std::string_view decodedSource) {
  const auto parsed = parseContentStreamOperations(decodedSource);
  const auto& operations = parsed.operations;
  std::vector<PathChunk> chunks;
  std::vector<TransformKind> kinds{TransformKind::Identity};
  constexpr size_t NONE = static_cast<size_t>(-1);
  size_t first = NONE;  // first operation of the chunk being collected
  auto finish = [&](size_t endExclusive) {
    if (first == NONE) return;
    auto span = std::span<const ContentStreamOperation>(operations).subspan(first, endExclusive - first);
    if (auto chunk = buildReusablePathChunk(span)) chunks.push_back(std::move(*chunk));
    first = NONE;
  };
  for (size_t i = 0; i < operations.size(); ++i) {
    const auto op = operations[i].operatorWord;
    if (op == "q" || op == "Q" || op == "cm") {
      first = NONE;
      if (op == "q") {
        kinds.push_back(kinds.back());
      } else if (op == "Q") {
        if (kinds.size() > 1) kinds.pop_back();
      } else {
        kinds.back() = combine(kinds.back(), kindOfMatrix(operations[i]));
      }
    } else if (constructionOperandCount(op)) {
      if (kinds.back() == TransformKind::Complex) {
        first = NONE;
      } else if (first == NONE) {
        first = i;
      }
    } else if (isFill(op) && first != NONE) {
      finish(i + 1);
    } else {
      first = NONE;
    }
  }
  finish(operations.size());
  return chunks;
}

// Levels without vector work return zero counts before any stream is decoded.
MotifPromotionCounts promoteRepeatedPathChunksToForms(QPDF& qpdf, OptimizationLevel level) {
  if (!worksOnVectors(level)) return {};
  const auto entries = inventoryPageContentStreams(qpdf);
  std::vector<DecodedStream> streams;
  for (size_t e = 0; e < entries.size(); ++e) {
    if (isImageStream(entries[e].stream)) continue;
    const auto bytes = pdf::decodePdfStreamBytes(entries[e].stream);
    // `entry` keeps the index into `entries`, because skipped image streams make stream and entry
    // indexes differ.
    DecodedStream stream{.entry = e, .source = std::string(bytes.begin(), bytes.end()), .chunks = {}};
    stream.chunks = collectReusablePathChunks(stream.source);
    streams.push_back(std::move(stream));
  }
  const auto chosen = takeCandidates(findCandidates(streams), streams);
  if (chosen.empty()) return {};

  // A form is added to every page that shows any of its occurrences; the set drops duplicate page
  // indexes and keeps them in ascending order.
  const auto& allPages = qpdf.getAllPages();
  std::vector<std::vector<Replacement>> replacements(streams.size());
  MotifPromotionCounts counts;
  for (const auto& candidate : chosen) {
    std::set<size_t> pageIndexes;
    for (const auto& o : candidate.occurrences) {
      const auto& pages = entries[streams[o.stream].entry].pages;
      pageIndexes.insert(pages.begin(), pages.end());
    }
    std::vector<QPDFObjectHandle> pages;
    for (size_t index : pageIndexes) pages.push_back(allPages.at(index));
    // The name must be free on all of those pages, since the same name goes into each page's
    // XObjects.
    const auto name = firstFreeXObjectName(pages, FORM_PREFIX);
    const auto form = buildMotifForm(qpdf, streams[candidate.occurrences.front().stream], candidate);
    for (auto& page : pages) pageXObjectsForAdding(page).replaceKey("/" + name, form);
    for (const auto& o : candidate.occurrences) {
      const auto& chunk = streams[o.stream].chunks[o.chunk];
      replacements[o.stream].push_back({chunk.start, chunk.end, invocation(chunk, name)});
    }
    ++counts.motifs;
    counts.occurrences += candidate.occurrences.size();
  }
  // Replacements are gathered for all motifs first and applied once per stream. Every range is an
  // offset into the original decoded source, and applying one motif at a time would shift the
  // offsets of the next.
  for (size_t s = 0; s < streams.size(); ++s) {
    if (replacements[s].empty()) continue;
    const auto& entry = entries[streams[s].entry];
    const auto rewritten = applyReplacements(streams[s].source, std::move(replacements[s]));
    // The rewritten text is built into a stream from the entry's existing one and written back
    // through replacePageContentEntry.
    replacePageContentEntry(qpdf, entry, pdf::buildStreamLiteral(qpdf, entry.stream, asBytes(rewritten)));
  }
  return counts;
}

}  // namespace corvex::engine::optimize
