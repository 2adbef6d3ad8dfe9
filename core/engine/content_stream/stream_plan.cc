#include "core/engine/content_stream/stream_plan.h"

#include <algorithm>

#include "core/pdf/pdf_stream.h"
#include "core/pdf/stream_filters.h"

namespace corvex::engine {

namespace {

// Larger than any implementation's in-object string buffer.
constexpr size_t MIN_HEAP_SOURCE_CAPACITY = 64;

}  // namespace

StreamPlan buildStreamPlan(StreamEntry entry, size_t maxDecodedBytes) {
  StreamPlan plan;
  std::vector<uint8_t> decoded = pdf::decodePdfStreamBytes(entry.stream, pdf::getPdfStreamEncodedBytes(entry.stream), maxDecodedBytes);
  // The parsed operations are views into `source`, and plans are moved (returned, stored in growing
  // vectors). A short string keeps its characters inside the object, so a move would leave the
  // views pointing at the old object; a string on the heap hands its buffer over unchanged.
  plan.source.reserve(std::max(decoded.size(), MIN_HEAP_SOURCE_CAPACITY));
  plan.source.assign(decoded.begin(), decoded.end());
  plan.parsed = parseContentStreamOperations(plan.source);
  plan.entry = std::move(entry);
  return plan;
}

std::vector<StreamEntry> pageContentStreamEntries(QPDFObjectHandle page) {
  std::vector<StreamEntry> entries;
  QPDFObjectHandle contents = page.getKey("/Contents");
  auto makeEntry = [](QPDFObjectHandle stream, StreamContainer container, size_t index) {
    StreamEntry entry;
    entry.streamIndex = index;
    entry.stream = stream;
    if (stream.isIndirect()) entry.ref = stream.getObjGen();
    entry.container = std::move(container);
    return entry;
  };
  if (contents.isStream()) {
    entries.push_back(makeEntry(contents, {.kind = StreamContainerKind::Direct, .holder = page, .slot = 0, .name = {}}, 0));
  } else if (contents.isArray()) {
    for (int i = 0; i < contents.getArrayNItems(); ++i) {
      QPDFObjectHandle item = contents.getArrayItem(i);
      if (!item.isStream()) continue;
      StreamContainer container{.kind = StreamContainerKind::Array, .holder = contents, .slot = static_cast<size_t>(i), .name = {}};
      entries.push_back(makeEntry(item, std::move(container), entries.size()));
    }
  }
  return entries;
}

void replaceContentStream(QPDF& qpdf, const StreamEntry& entry, std::string_view decodedSource) {
  if (entry.ref) {
    // Rewriting the object under its own number lets every referrer see the new content.
    QPDFObjectHandle stream = qpdf.getObject(*entry.ref);
    std::vector<uint8_t> encoded = pdf::deflateBytes(asBytes(decodedSource));
    stream.replaceStreamData(std::string(encoded.begin(), encoded.end()), QPDFObjectHandle::newName("/FlateDecode"),
                             QPDFObjectHandle::newNull());
    return;
  }
  QPDFObjectHandle replacement = pdf::buildStreamLiteral(qpdf, entry.stream, asBytes(decodedSource));
  const StreamContainer& container = entry.container;
  QPDFObjectHandle holder = container.holder;
  switch (container.kind) {
    case StreamContainerKind::Array:
      holder.setArrayItem(static_cast<int>(container.slot), replacement);
      break;
    case StreamContainerKind::Direct:
      holder.replaceKey("/Contents", replacement);
      break;
    case StreamContainerKind::XObject:
      holder.replaceKey(container.name, replacement);
      break;
  }
}

bool writeBackStreamPlan(QPDF& qpdf, const StreamPlan& plan) {
  std::string spliced = rewriteContentStream(plan.source, plan.parsed.operations, plan.edits);
  if (spliced == plan.source) return false;
  replaceContentStream(qpdf, plan.entry, spliced);
  return true;
}

}  // namespace corvex::engine
