#pragma once

// The operation splice: the one way the engines change a content stream. Chosen operations'
// byte ranges are replaced (or removed) and every other byte is copied once, unchanged.

#include <cstddef>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "core/engine/content_stream/content_stream.h"

namespace corvex::engine {

struct OperationEdits {
  std::map<size_t, std::string> operationReplacements;  // operation index -> replacement text
  std::set<size_t> operationIndexesToRemove;
};

// A removal wins over a replacement of the same operation; of two overlapping edits the one that
// starts later is dropped; indexes that name no operation are ignored.
std::string rewriteContentStream(std::string_view source, std::span<const ContentStreamOperation> operations, const OperationEdits& edits);

}  // namespace corvex::engine
