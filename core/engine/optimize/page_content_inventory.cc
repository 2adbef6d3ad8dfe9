/*
 * Builds a deduplicated list of page content streams and writes a new stream back into the place
 * of one entry. Indirect streams are keyed by object and generation, so a stream shared by several
 * pages becomes one entry listing all those page indexes. Each direct stream becomes its own
 * entry, tied to its page and array slot, which replacePageContentEntry later uses to put the
 * replacement back.
 */
#include "core/engine/optimize/page_content_inventory.h"

#include <map>

namespace corvex::engine::optimize {

bool isImageStream(QPDFObjectHandle stream) {
  if (!stream.isStream()) return false;
  QPDFObjectHandle subtype = stream.getDict().getKey("/Subtype");
  return subtype.isName() && subtype.getName() == "/Image";
}

std::vector<PageContentEntry> inventoryPageContentStreams(QPDF& qpdf) {
  std::vector<PageContentEntry> entries;
  std::map<QPDFObjGen, size_t> byReference;
  const std::vector<QPDFObjectHandle>& pages = qpdf.getAllPages();
  // Values that are not streams, such as a null Contents or a non-stream array item, are dropped.
  // The slot still uses the item's real array index.
  auto add = [&](QPDFObjectHandle stream, size_t pageIndex, QPDFObjectHandle page, std::optional<size_t> slot) {
    if (!stream.isStream()) return;
    if (stream.isIndirect()) {
      const QPDFObjGen reference = stream.getObjGen();
      if (auto found = byReference.find(reference); found != byReference.end()) {
        std::vector<size_t>& users = entries[found->second].pages;
        // Pages are visited in order, so checking only users.back() is enough to keep each page
        // once when a page lists the same stream twice. page and slot keep the first occurrence
        // only.
        if (users.back() != pageIndex) users.push_back(pageIndex);
        return;
      }
      // An index into entries is stored rather than a pointer, because push_back may reallocate
      // the vector.
      byReference.emplace(reference, entries.size());
      entries.push_back({stream, reference, {pageIndex}, page, slot});
      return;
    }
    entries.push_back({stream, std::nullopt, {pageIndex}, page, slot});
  };
  for (size_t pageIndex = 0; pageIndex < pages.size(); ++pageIndex) {
    QPDFObjectHandle page = pages[pageIndex];
    QPDFObjectHandle contents = page.getKey("/Contents");
    if (contents.isArray()) {
      for (int i = 0; i < contents.getArrayNItems(); ++i) add(contents.getArrayItem(i), pageIndex, page, static_cast<size_t>(i));
    } else {
      add(contents, pageIndex, page, std::nullopt);
    }
  }
  return entries;
}

void replacePageContentEntry(QPDF& qpdf, const PageContentEntry& entry, QPDFObjectHandle replacement) {
  // The old dictionary is emptied first so that keys absent from the replacement do not linger.
  // Length, Filter and DecodeParms are skipped because replaceStreamData sets them together with
  // the data.
  if (entry.ref) {
    // In place: every page that draws the stream sees the new content under the same number.
    QPDFObjectHandle target = qpdf.getObject(*entry.ref);
    QPDFObjectHandle dictionary = target.getDict();
    for (const std::string& key : dictionary.getKeys()) dictionary.removeKey(key);
    for (const auto& [key, value] : replacement.getDict().ditems()) {
      if (key == "/Length" || key == "/Filter" || key == "/DecodeParms") continue;
      dictionary.replaceKey(key, value);
    }
    // The raw, still-encoded data is passed along with the replacement's own Filter and
    // DecodeParms, so the bytes are stored as they are and not encoded again.
    target.replaceStreamData(replacement.getRawStreamData(), replacement.getDict().getKey("/Filter"),
                             replacement.getDict().getKey("/DecodeParms"));
    return;
  }
  // For a direct entry, arraySlot must still index the same Contents array. setArrayItem replaces
  // the item without shifting the others, so other entries' slots stay valid.
  QPDFObjectHandle indirect = replacement.isIndirect() ? replacement : qpdf.makeIndirectObject(replacement);
  QPDFObjectHandle page = entry.page;
  if (entry.arraySlot) {
    page.getKey("/Contents").setArrayItem(static_cast<int>(*entry.arraySlot), indirect);
  } else {
    page.replaceKey("/Contents", indirect);
  }
}

}  // namespace corvex::engine::optimize
