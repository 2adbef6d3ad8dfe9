/*
 * Reads the editor worker's JSON rewrite request into a RewriteRequest, reads single edit records
 * and pages of text content, and builds the JSON report of a run. The private readers check each
 * value and throw a Refusal that carries the value's path and reason. The public entry points run
 * those readers through refusingAs, which turns a refusal into an Error sentence naming the
 * request. member treats null as absent, and the typed readers return an empty default for an
 * absent value but refuse one of the wrong type. rewriteRunFactsOf reads counts without
 * validating, so a report can still be built for a request that failed to read, and both report
 * forms start from reportBase.
 */
#include "core/engine/text_rewrite/rewrite_request.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/util/error.h"
#include "core/util/iso_time.h"

namespace corvex::engine {
namespace {

// Fixed source and operation fields written into every report.
constexpr std::string_view REPORT_SOURCE = "staging-pdf-worker";
constexpr std::string_view REPORT_OPERATION = "textRewrite";

// A shape the readers refuse; the public readers turn it into the sentence of their request.
struct Refusal {
  std::string reason;
};

[[noreturn]] void refuse(const std::string& reason) { throw Refusal{reason}; }

// Runs `read`, turning a refusal into "Invalid <request> request: <reason>.".
template <typename Read>
auto refusingAs(std::string_view requestName, Read read) {
  // Only a Refusal is converted; any other exception, such as the Error for a request with no
  // valid text, passes through unchanged.
  try {
    return read();
  } catch (const Refusal& refusal) {
    throw Error("Invalid " + std::string(requestName) + " request: " + refusal.reason + ".");
  }
}

// "targets" and 2 give "targets[2]".
std::string indexed(std::string_view path, size_t index) { return std::string(path) + "[" + std::to_string(index) + "]"; }

// The member `key` of an object; null reads as absent.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  const auto it = object.find(key);
  // A missing key and a JSON null both give nullptr, so callers treat them alike.
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

const nlohmann::json* listMember(const nlohmann::json& object, std::string_view key, const std::string& path) {
  const auto* value = member(object, key);
  // Absent or null gives nullptr; any other value that is not an array is refused.
  if (value && !value->is_array()) refuse(path + " must be a list");
  return value;
}

const nlohmann::json& objectAt(const nlohmann::json& value, const std::string& path) {
  if (!value.is_object()) refuse(path + " must be an object");
  return value;
}

std::string textMember(const nlohmann::json& object, std::string_view key, const std::string& path) {
  const auto* value = member(object, key);
  // Absent or null text reads as empty.
  if (!value) return {};
  if (!value->is_string()) refuse(path + " must be text");
  return value->get<std::string>();
}

double numberMember(const nlohmann::json& object, std::string_view key, const std::string& path) {
  const auto* value = member(object, key);
  // An absent or null number reads as 0.
  if (!value) return 0;
  if (!value->is_number()) refuse(path + " must be a number");
  return value->get<double>();
}

// A whole number at least `least`, as a JSON number (3 or 3.0).
int64_t wholeNumberMember(const nlohmann::json& object, std::string_view key, const std::string& path, int64_t least,
                          const std::string& reason) {
  const auto* value = member(object, key);
  // Unlike the other readers, this one refuses an absent value.
  if (!value || !value->is_number()) refuse(path + " must be " + reason);
  const double number = value->get<double>();
  // Accepts 3 and 3.0 and refuses 3.5, infinities, values below least and values above the int
  // range; with least 1, a page of 0 is refused.
  if (!std::isfinite(number) || number != std::floor(number) || number < static_cast<double>(least) ||
      number > std::numeric_limits<int>::max())
    refuse(path + " must be " + reason);
  return static_cast<int64_t>(number);
}

// An occurrence as the worker protocol reads it: a non-blank string in base 10 (leading digits,
// as parseInt does) or a number; only a positive integer names one occurrence.
std::optional<int> occurrenceFromJson(const nlohmann::json& value) {
  // NaN stays for values that are neither number nor string, so they fail the check below.
  double number = std::nan("");
  if (value.is_number()) {
    number = value.get<double>();
  } else if (value.is_string()) {
    const std::string text = value.get<std::string>();
    // Leading whitespace is skipped, and a blank string names no occurrence.
    size_t at = text.find_first_not_of(" \t\n\r\f\v");
    if (at == std::string::npos) return std::nullopt;
    bool negative = false;
    // One sign is read, digits must follow it, and anything after the digits is ignored. " +12abc"
    // reads 12, "-3" reads -3 and is then rejected, and "x1" has no digits.
    if (text[at] == '+' || text[at] == '-') negative = text[at++] == '-';
    size_t digits = at;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == at) return std::nullopt;
    number = std::stod(text.substr(at, digits - at)) * (negative ? -1 : 1);
  }
  // Only values from 1 to the int maximum are kept; 2.5, 0 and negatives give nullopt, which means
  // every occurrence.
  if (!std::isfinite(number) || number != std::floor(number) || number < 1 || number > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(number);
}

std::optional<TextMatchTarget> targetFromJson(const nlohmann::json& value, const std::string& path) {
  // A null target gives none and any other non-object is refused; both page and itemIndex are
  // required.
  if (value.is_null()) return std::nullopt;
  if (!value.is_object()) refuse(path + " must be an object or null");
  return TextMatchTarget{
      .page = static_cast<int>(wholeNumberMember(value, "page", path + ".page", 1, "a page number from 1")),
      .itemIndex = static_cast<size_t>(wholeNumberMember(value, "itemIndex", path + ".itemIndex", 0, "a whole number from 0"))};
}

render::TextItem textItemFromJson(const nlohmann::json& value, const std::string& path) {
  const auto& item = objectAt(value, path);
  render::TextItem textItem;
  textItem.str = textMember(item, "str", path + ".str");
  if (const auto* transform = member(item, "transform")) {
    // The transform must be an array holding exactly as many numbers as TextItem's transform; an
    // absent transform keeps the item's default.
    const bool fits = transform->is_array() && transform->size() == textItem.transform.size() &&
                      std::all_of(transform->begin(), transform->end(), [](const nlohmann::json& n) { return n.is_number(); });
    if (!fits) refuse(path + ".transform must be a list of 6 numbers");
    for (size_t k = 0; k < textItem.transform.size(); ++k) textItem.transform[k] = (*transform)[k].get<double>();
  }
  // Absent width and height read as 0, and absent str and fontName as empty.
  textItem.width = numberMember(item, "width", path + ".width");
  textItem.height = numberMember(item, "height", path + ".height");
  textItem.fontName = textMember(item, "fontName", path + ".fontName");
  return textItem;
}

render::PageTextContent readPageTextContent(const nlohmann::json& value, const std::string& path) {
  const auto& page = objectAt(value, path);
  render::PageTextContent content;
  if (const auto* items = listMember(page, "items", path + ".items")) {
    for (size_t k = 0; k < items->size(); ++k) content.items.push_back(textItemFromJson((*items)[k], indexed(path + ".items", k)));
  }
  // styles must be an object when present. Null style entries are skipped, every other entry must
  // be an object, and its fontFamily must be text or absent.
  if (const auto* styles = member(page, "styles")) {
    objectAt(*styles, path + ".styles");
    for (auto style = styles->begin(); style != styles->end(); ++style) {
      const std::string stylePath = path + ".styles." + style.key();
      if (style->is_null()) continue;
      content.styles[style.key()] = render::TextStyle{textMember(objectAt(*style, stylePath), "fontFamily", stylePath + ".fontFamily")};
    }
  }
  return content;
}

// A list parallel to textsToRedact: absent reads as empty entries, another length is refused.
const nlohmann::json* parallelList(const nlohmann::json& json, std::string_view key, size_t textCount) {
  // The refusal path is the key itself, such as "targets".
  const auto* list = listMember(json, key, std::string(key));
  if (list && list->size() != textCount) refuse("textsToRedact and " + std::string(key) + " must have the same length");
  return list;
}

size_t listLength(const nlohmann::json& json, std::string_view key) {
  // Tolerates any input: a non-object request or a missing or non-array list counts 0.
  const auto* list = json.is_object() ? member(json, key) : nullptr;
  return list && list->is_array() ? list->size() : 0;
}

nlohmann::json reportBase(const RewriteRunFacts& facts) {
  // durationMs is rounded to the nearest whole millisecond, with halves away from zero, so 12.5
  // becomes 13.
  return {{"source", REPORT_SOURCE},
          {"createdAt", util::isoTimeNow()},
          {"operation", REPORT_OPERATION},
          {"inputBytes", facts.inputBytes},
          {"textCount", facts.textCount},
          {"replacementCount", facts.replacementCount},
          {"durationMs", std::llround(facts.durationMs)}};
}

// Declared here so rewriteRequestFromJson can call it; it is defined in the anonymous namespace
// below.
RewriteRequest readRewriteRequest(const nlohmann::json& json);

}  // namespace

RewriteRequest rewriteRequestFromJson(const nlohmann::json& json) {
  return refusingAs("rewrite", [&json] { return readRewriteRequest(json); });
}

TextMatchRequest textMatchRequestFromRecord(const nlohmann::json& record, const std::string& path, std::string_view requestName) {
  // Unlike readRewriteRequest, this refuses an empty text and a present occurrence that is not a
  // positive whole number, instead of dropping the entry or reading it as every occurrence.
  return refusingAs(requestName, [&] {
    const auto& object = objectAt(record, path);
    TextMatchRequest request{.text = textMember(object, "text", path + ".text"),
                             .replacement = textMember(object, "replacement", path + ".replacement")};
    if (request.text.empty()) refuse(path + ".text must be non-empty text");
    if (const auto* occurrence = member(object, "occurrence")) {
      request.occurrence = occurrenceFromJson(*occurrence);
      if (!request.occurrence) refuse(path + ".occurrence must be a whole number from 1");
    }
    // A null target is skipped by member before targetFromJson sees it.
    if (const auto* target = member(object, "target")) request.target = targetFromJson(*target, path + ".target");
    return request;
  });
}

render::PageTextContent pageTextContentFromJson(const nlohmann::json& value, const std::string& path, std::string_view requestName) {
  return refusingAs(requestName, [&] { return readPageTextContent(value, path); });
}

namespace {

RewriteRequest readRewriteRequest(const nlohmann::json& json) {
  if (!json.is_object()) refuse("the request must be an object");
  // textsToRedact is the only required list; the three parallel lists are length-checked before
  // any entry is read.
  const auto* texts = listMember(json, "textsToRedact", "textsToRedact");
  if (!texts) refuse("textsToRedact must be a list");
  const auto* replacements = parallelList(json, "replacementTexts", texts->size());
  const auto* occurrences = parallelList(json, "nthOccurrences", texts->size());
  const auto* targets = parallelList(json, "targets", texts->size());

  // The counts are taken as sent, so dropped entries are still counted.
  RewriteRequest request{.matches = {}, .textCount = texts->size(), .replacementCount = replacements ? replacements->size() : 0};
  for (size_t k = 0; k < texts->size(); ++k) {
    // Read every entry, so that a bad target is refused even beside a dropped text.
    std::optional<TextMatchTarget> target = targets ? targetFromJson((*targets)[k], indexed("targets", k)) : std::nullopt;
    const auto& text = (*texts)[k];
    // A dropped entry loses its replacement, occurrence and target with it.
    if (!text.is_string() || text.get<std::string>().empty()) continue;
    const auto* replacement = replacements ? &(*replacements)[k] : nullptr;
    request.matches.push_back(
        TextMatchRequest{.text = text.get<std::string>(),
                         .replacement = replacement && replacement->is_string() ? replacement->get<std::string>() : std::string(),
                         .occurrence = occurrences ? occurrenceFromJson((*occurrences)[k]) : std::nullopt,
                         .target = target});
  }
  if (const auto* pages = listMember(json, "textItems", "textItems")) {
    // A present list, even an empty one, yields an engaged optional.
    request.textItems.emplace();
    for (size_t k = 0; k < pages->size(); ++k) request.textItems->push_back(readPageTextContent((*pages)[k], indexed("textItems", k)));
  }
  // Thrown as Error directly, so the sentence has no "Invalid rewrite request" prefix.
  if (request.matches.empty()) throw Error("No valid text to redact provided.");
  return request;
}

}  // namespace

RewriteRunFacts rewriteRunFactsOf(const nlohmann::json& request, size_t inputBytes) {
  return {.inputBytes = inputBytes,
          .textCount = listLength(request, "textsToRedact"),
          .replacementCount = listLength(request, "replacementTexts"),
          .durationMs = 0};
}

nlohmann::json rewriteReportJson(const RewriteRunFacts& facts, const TextRewriteResult& result) {
  nlohmann::json report = reportBase(facts);
  report["requestedMode"] = result.requestedMode;
  report["engineUsed"] = result.engineUsed;
  report["outputBytes"] = result.bytes.size();
  report["warnings"] = result.warnings;
  report["status"] = "ok";
  return report;
}

nlohmann::json rewriteReportJson(const RewriteRunFacts& facts, std::string_view error) {
  // A default result supplies the mode and engine fields, so a failure report has the same keys as
  // a success.
  const TextRewriteResult nothing;
  nlohmann::json report = reportBase(facts);
  report["requestedMode"] = nothing.requestedMode;
  report["engineUsed"] = nothing.engineUsed;
  report["outputBytes"] = 0;
  report["warnings"] = nlohmann::json::array();
  report["status"] = "error";
  report["error"] = error;
  return report;
}

}  // namespace corvex::engine
