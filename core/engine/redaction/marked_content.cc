// Marked content can carry a replacement text for what it encloses (/ActualText, /Alt, /E). When
// anything inside such a sequence is cut out, the replacement text would still tell what was
// there: it is dropped from the sequence's own property list.

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/engine/redaction/redaction_plan.h"

namespace corvex::engine::redaction {
namespace {

constexpr std::array<std::string_view, 3> TEXT_KEYS = {"ActualText", "Alt", "E"};

bool isTextKey(const Token& token) {
  return token.kind == TokenKind::Name && std::ranges::find(TEXT_KEYS, token.value()) != TEXT_KEYS.end();
}

// The BDC operation with its inline property list's text entries left out; nothing when it has
// none.
std::optional<std::string> withoutReplacementText(const ContentStreamOperation& operation) {
  const auto& operands = operation.operands;
  if (operands.size() < 2 || operands[1].kind != TokenKind::DictStart) return std::nullopt;
  std::string out(operands[0].raw);
  bool dropped = false;
  int depth = 0;
  bool expectingKey = false;
  for (size_t k = 1; k < operands.size(); ++k) {
    const Token& token = operands[k];
    if (depth == 1 && expectingKey && isTextKey(token) && k + 1 < operands.size()) {
      // Skip the key and its value, however deeply the value nests.
      size_t end = k + 1;
      int nesting = 0;
      do {
        const TokenKind kind = operands[end].kind;
        if (kind == TokenKind::DictStart || kind == TokenKind::ArrayStart) ++nesting;
        if (kind == TokenKind::DictEnd || kind == TokenKind::ArrayEnd) --nesting;
        ++end;
      } while (nesting > 0 && end < operands.size());
      k = end - 1;
      dropped = true;
      continue;
    }
    if (token.kind == TokenKind::DictStart || token.kind == TokenKind::ArrayStart) {
      if (depth == 1) expectingKey = false;
      ++depth;
      if (token.kind == TokenKind::DictStart && depth == 1) expectingKey = true;
    } else if (token.kind == TokenKind::DictEnd || token.kind == TokenKind::ArrayEnd) {
      --depth;
      if (depth == 1) expectingKey = true;
    } else if (depth == 1) {
      expectingKey = !expectingKey;
    }
    out += " ";
    out += token.raw;
  }
  if (!dropped) return std::nullopt;
  return out + " BDC";
}

}  // namespace

void dropReplacementTextAroundEdits(StreamPlan& plan) {
  OperationEdits& edits = plan.edits;
  if (edits.operationIndexesToRemove.empty() && edits.operationReplacements.empty()) return;
  std::vector<size_t> open;  // BDC or BMC operations enclosing the current one
  std::vector<bool> touched;
  auto markOpen = [&] { touched.assign(touched.size(), true); };
  for (size_t i = 0; i < plan.parsed.operations.size(); ++i) {
    const ContentStreamOperation& operation = plan.parsed.operations[i];
    const std::string_view op = operation.operatorWord;
    if (op == "BDC" || op == "BMC") {
      open.push_back(i);
      touched.push_back(false);
      continue;
    }
    if (op == "EMC" && !open.empty()) {
      const size_t begin = open.back();
      const bool wasTouched = touched.back();
      open.pop_back();
      touched.pop_back();
      if (wasTouched && !edits.operationIndexesToRemove.contains(begin) && !edits.operationReplacements.contains(begin))
        if (auto replacement = withoutReplacementText(plan.parsed.operations[begin])) edits.operationReplacements[begin] = *replacement;
      continue;
    }
    if (edits.operationIndexesToRemove.contains(i) || edits.operationReplacements.contains(i)) markOpen();
  }
}

}  // namespace corvex::engine::redaction
