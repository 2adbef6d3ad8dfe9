#pragma once

// Where a content stream sits and how a rewritten version replaces it.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <optional>
#include <string>

#include "core/engine/content_stream/content_stream.h"
#include "core/engine/content_stream/operation_splice.h"
#include "core/pdf/stream_filters.h"

namespace corvex::engine {

enum class StreamContainerKind { Array, Direct, XObject };

struct StreamContainer {
  StreamContainerKind kind = StreamContainerKind::Direct;
  QPDFObjectHandle holder;  // the Contents array, the page, or the XObject resource dictionary
  size_t slot = 0;          // Array: index in the Contents array
  std::string name;         // XObject: resource name (with slash) under which the form is drawn
};

struct StreamEntry {
  size_t streamIndex = 0;
  QPDFObjectHandle stream;
  std::optional<QPDFObjGen> ref;  // set when the stream is an indirect object
  StreamContainer container;
};

// One stream under rewrite. `source` owns the decoded text that `parsed` points into; the plan
// is move-only for that reason.
struct StreamPlan {
  StreamEntry entry;
  std::string source;
  ParsedContentStream parsed;
  OperationEdits edits;
};

// Decodes the entry's stream and parses it into a plan with no edits. Decoding errors propagate;
// decoding stops with pdf::DecodedSizeExceeded as soon as it passes `maxDecodedBytes`.
StreamPlan buildStreamPlan(StreamEntry entry, size_t maxDecodedBytes = pdf::NO_DECODED_SIZE_LIMIT);

// The entries of a page's Contents (a single stream or an array of them), in order.
std::vector<StreamEntry> pageContentStreamEntries(QPDFObjectHandle page);

// Splices the plan's edits; when the result differs from the decoded source, writes it back as a
// Flate stream in the entry's place and returns true. A replaced filter chain other than plain
// FlateDecode is the caller's to report.
bool writeBackStreamPlan(QPDF& qpdf, const StreamPlan& plan);

// Puts `decodedSource` in place of the entry's stream (see writeBackStreamPlan).
void replaceContentStream(QPDF& qpdf, const StreamEntry& entry, std::string_view decodedSource);

}  // namespace corvex::engine
