#pragma once

// The text rewrite request as the editor's text worker sends it, read in one place for the
// service operation `rewrite-text` and the command line, and the engine report of one run.
//
// The request: {textsToRedact, replacementTexts?, nthOccurrences?, targets?, textItems?} (the
// document travels beside it). The three first lists run in parallel:
// - an entry of textsToRedact that is not a non-empty text is dropped with its replacement,
//   occurrence and target;
// - a replacement that is not text deletes;
// - an occurrence is a number or a non-blank string read in base 10 from its leading digits (as
//   parseInt reads it); only a positive whole number names one occurrence, anything else means
//   every occurrence;
// - targets holds null or {page, itemIndex}: the item of textItems (1-based page, index among
//   that page's items) that drew the text;
// - textItems holds one {items: [{str, transform, width, height, fontName}], styles: {name:
//   {fontFamily}}} per page, the editor's own text content, used instead of the core's.
// An absent or null list reads as empty entries. Everything else that does not fit is refused with
// corvex::Error "Invalid rewrite request: <path> <reason>." naming the offending value.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/engine/text_rewrite/text_rewrite.h"
#include "core/render/text_items.h"

namespace corvex::engine {

struct RewriteRequest {
  std::vector<TextMatchRequest> matches;  // at least one
  std::optional<std::vector<render::PageTextContent>> textItems{};
  size_t textCount = 0;         // entries of textsToRedact as sent, dropped ones included
  size_t replacementCount = 0;  // entries of replacementTexts as sent
};

// Reads the request, or throws corvex::Error naming the bad field; a request whose texts are all
// dropped throws "No valid text to redact provided."
RewriteRequest rewriteRequestFromJson(const nlohmann::json& json);

// One edit record of a request that lists its edits as objects (the export's `editRecords`):
// {text, replacement?, occurrence?, target?}. The text must be non-empty; a replacement absent or
// null deletes; an occurrence absent or null means every occurrence, otherwise it must be a
// positive whole number (a number, or text read in base 10); a target is {page, itemIndex} as
// above. Throws corvex::Error "Invalid <requestName> request: <path> <reason>.".
TextMatchRequest textMatchRequestFromRecord(const nlohmann::json& record, const std::string& path, std::string_view requestName);

// One page of the editor's text content ({items, styles}), refused like the record above.
render::PageTextContent pageTextContentFromJson(const nlohmann::json& value, const std::string& path, std::string_view requestName);

// What the engine report says of a run besides its result.
struct RewriteRunFacts {
  size_t inputBytes = 0;
  size_t textCount = 0;
  size_t replacementCount = 0;
  double durationMs = 0;
};

// The facts of a run of `request` (which need not be valid) over a document of `inputBytes`; the
// duration is left to the caller.
RewriteRunFacts rewriteRunFactsOf(const nlohmann::json& request, size_t inputBytes);

// The engine report of a run that succeeded: {source, createdAt, operation "textRewrite",
// inputBytes, textCount, replacementCount, requestedMode, engineUsed, durationMs, outputBytes,
// warnings, status "ok"}.
nlohmann::json rewriteReportJson(const RewriteRunFacts& facts, const TextRewriteResult& result);

// The engine report of a run that failed with `error`: the same fields with outputBytes 0, no
// warnings, status "error" and the sentence as `error`.
nlohmann::json rewriteReportJson(const RewriteRunFacts& facts, std::string_view error);

}  // namespace corvex::engine
