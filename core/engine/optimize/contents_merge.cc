/*
 * Replaces a page's Contents array with one Flate stream when that is smaller. countContentsUses
 * first tallies, over all pages, how often each indirect stream is listed. A page qualifies only
 * when every entry passes mergeable: a non-image stream whose dictionary holds only encoding keys
 * and, if indirect, is listed exactly once. joinEntries then decodes and concatenates the entries
 * and sums their stored sizes as the size to beat. The replacement comes from
 * buildOptimizedPageContentStream, and the old indirect entries are nulled.
 */
#include "core/engine/optimize/contents_merge.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/optimize/content_optimization.h"
#include "core/engine/optimize/page_content_inventory.h"
#include "core/pdf/pdf_stream.h"

namespace corvex::engine::optimize {
namespace {

using ContentsUses = std::map<QPDFObjGen, size_t>;

// How many times each referenced stream is listed in a page's Contents, over all pages (a stream
// listed twice in one array counts twice).
ContentsUses countContentsUses(const std::vector<QPDFObjectHandle>& pages) {
  ContentsUses uses;
  for (QPDFObjectHandle page : pages) {
    QPDFObjectHandle contents = page.getKey("/Contents");
    // A lone stream is treated as a one-entry list, so it is still counted; direct entries have no
    // object number and are not counted.
    std::vector<QPDFObjectHandle> entries = contents.isArray() ? contents.getArrayAsVector() : std::vector<QPDFObjectHandle>{contents};
    for (const QPDFObjectHandle& entry : entries) {
      if (entry.isIndirect()) ++uses[entry.getObjGen()];
    }
  }
  return uses;
}

bool holdsOnlyEncoding(QPDFObjectHandle stream) {
  for (const std::string& key : stream.getDict().getKeys()) {
    if (key != "/Length" && key != "/Filter" && key != "/DecodeParms") return false;
  }
  return true;
}

bool mergeable(QPDFObjectHandle entry, const ContentsUses& uses) {
  // The merged stream gets a new, empty dictionary, so an entry with any other dictionary key is
  // refused.
  if (!entry.isStream() || isImageStream(entry) || !holdsOnlyEncoding(entry)) return false;
  if (!entry.isIndirect()) return true;
  auto found = uses.find(entry.getObjGen());
  // A stream listed on two pages, or twice on one page, has a count of 2 and is refused.
  return found != uses.end() && found->second == 1;
}

// The entries' decoded data joined with one LF and their stored size together; nothing when one
// of them cannot be decoded.
struct JoinedContents {
  std::string decoded;
  size_t storedSize = 0;
};

std::optional<JoinedContents> joinEntries(const std::vector<QPDFObjectHandle>& entries) {
  JoinedContents joined;
  for (size_t i = 0; i < entries.size(); ++i) {
    QPDFObjectHandle entry = entries[i];
    std::vector<uint8_t> decoded;
    try {
      decoded = pdf::decodePdfStreamBytes(entry);
      // The raw sizes add up: entries stored as 300 and 500 bytes give 800, which the merged
      // stream must beat.
      joined.storedSize += entry.getRawStreamData()->getSize();
    } catch (const std::exception&) {
      // One entry that cannot be decoded abandons the whole page.
      return std::nullopt;
    }
    // The LF keeps the last token of one entry and the first token of the next apart.
    if (i > 0) joined.decoded += '\n';
    joined.decoded.append(decoded.begin(), decoded.end());
  }
  return joined;
}

}  // namespace

size_t mergePageContentsArrays(QPDF& qpdf, OptimizationLevel level) {
  std::vector<QPDFObjectHandle> pages = qpdf.getAllPages();
  ContentsUses uses = countContentsUses(pages);
  size_t merged = 0;
  for (QPDFObjectHandle page : pages) {
    QPDFObjectHandle contents = page.getKey("/Contents");
    // A single stream, or an array with one entry, has nothing to merge.
    if (!contents.isArray() || contents.getArrayNItems() < 2) continue;
    std::vector<QPDFObjectHandle> entries = contents.getArrayAsVector();
    bool allMergeable = true;
    for (const QPDFObjectHandle& entry : entries) allMergeable = allMergeable && mergeable(entry, uses);
    if (!allMergeable) continue;
    std::optional<JoinedContents> joined = joinEntries(entries);
    if (!joined) continue;
    std::optional<OptimizedContentStream> optimized = buildOptimizedPageContentStream(
        qpdf, joined->decoded, joined->storedSize, level, QPDFObjectHandle::newDictionary(), {.allowCanonical = false});
    if (!optimized) continue;
    page.replaceKey("/Contents", qpdf.makeIndirectObject(optimized->stream));
    for (const QPDFObjectHandle& entry : entries) {
      // Each indirect entry was counted once, so no other Contents still refers to the object
      // being nulled.
      if (entry.isIndirect()) qpdf.replaceObject(entry.getObjGen(), QPDFObjectHandle::newNull());
    }
    ++merged;
  }
  return merged;
}

}  // namespace corvex::engine::optimize
