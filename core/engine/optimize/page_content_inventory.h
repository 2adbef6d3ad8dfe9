#pragma once

// The page content streams of a document, each listed once: every distinct indirect stream with
// the pages that draw it, and every direct stream (a page's direct Contents or a direct entry of
// a Contents array). Compression, motif promotion and rasterization work on this list.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <optional>
#include <vector>

namespace corvex::engine::optimize {

struct PageContentEntry {
  QPDFObjectHandle stream;
  std::optional<QPDFObjGen> ref;  // set for an indirect stream
  std::vector<size_t> pages;      // 0-based indexes of the pages that draw it, in page order
  // Where a direct stream sits: the page, and its slot when the page's Contents is an array.
  QPDFObjectHandle page;
  std::optional<size_t> arraySlot;
};

// In page order, entries in the order their page's Contents lists them.
std::vector<PageContentEntry> inventoryPageContentStreams(QPDF& qpdf);

// Puts `replacement` (a new stream) in the entry's place: under the entry's reference (the old
// object replaced), or as a new indirect object in its array slot or as the page's Contents.
void replacePageContentEntry(QPDF& qpdf, const PageContentEntry& entry, QPDFObjectHandle replacement);

// True when the stream is an image XObject (a Contents entry that is one is never rewritten).
bool isImageStream(QPDFObjectHandle stream);

}  // namespace corvex::engine::optimize
