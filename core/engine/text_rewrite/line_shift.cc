// Shifting: the text that follows a changed group on its line moved by the change in width,
// through the nearest Tm, Td or TD before it, mapped back through the transforms in force.

#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>

#include "core/engine/text_rewrite/text_rewrite_internal.h"
#include "core/util/error.h"

namespace corvex::engine::text_rewrite {

namespace {

// Prints six decimals, then trims trailing zeros and the point: 12.500000 becomes "12.5" and
// 3.000000 becomes "3". Non-finite values, values below 1e-6 and "-0" become "0".
std::string formatOperand(double value) {
  if (!std::isfinite(value) || std::abs(value) < 1e-6) return "0";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6f", value);
  std::string text = buffer;
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (text == "-0" || text.empty()) return "0";
  return text;
}

// Holds only the 2×2 linear part of a matrix; the shifts mapped through it are vectors, which
// translation does not affect.
struct Linear {
  double a = 1, b = 0, c = 0, d = 1;
};

// Row-vector convention: multiply(m, n) applies m then n, which is why cm uses multiply(new, ctm)
// and Td uses multiply(textMatrix, ctm).
Linear multiply(const Linear& m, const Linear& n) {
  return {m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d, m.c * n.a + m.d * n.c, m.c * n.b + m.d * n.d};
}

// Maps a page-space row vector back through `m`; nothing when m is singular.
std::optional<std::pair<double, double>> inverseMap(const Linear& m, double vx, double vy) {
  // Solves (x, y)·m = (vx, vy) with the 2×2 inverse; for m scaling both axes by 2, (10, 0) maps
  // back to (5, 0).
  const double det = m.a * m.d - m.b * m.c;
  if (!std::isfinite(det) || std::abs(det) < 1e-9) return std::nullopt;
  return std::make_pair((vx * m.d - vy * m.c) / det, (-vx * m.b + vy * m.a) / det);
}

// Identifies one operation by its stream plan index and operation index; the ordering lets it key
// a std::map.
struct AdjustmentKey {
  size_t plan, operation;
  auto operator<=>(const AdjustmentKey&) const = default;
};

// Scans back from the group's first show within its stream and returns the nearest Tm, Td or TD. A
// BT, ET or another show operator in between means the group has no positioning of its own.
std::optional<AdjustmentKey> adjustablePositionOperation(const PageRun& page, const AlignedGroup& group) {
  const ShowOperation& first = page.collection.shows[group.showOperations.front()];
  const auto& operations = page.collection.streams[first.streamPlanIndex].plan.parsed.operations;
  for (size_t k = first.operationIndex; k-- > 0;) {
    const std::string_view op = operations[k].operatorWord;
    if (op == "Tm" || op == "Td" || op == "TD") return AdjustmentKey{first.streamPlanIndex, k};
    if (op == "BT" || op == "ET" || isTextShowingOperator(op)) break;
  }
  return std::nullopt;
}

// True when the group continues on the same line straight after the previous group's last show,
// with nothing between them that resets or moves the text position or shows other text.
bool inheritsPosition(const PageRun& page, size_t groupIndex) {
  if (groupIndex == 0) return false;
  const AlignedGroup& previous = page.alignment.groups[groupIndex - 1];
  const AlignedGroup& current = page.alignment.groups[groupIndex];
  if (!onSameLine(previous.geometry, current.geometry)) return false;
  const ShowOperation& last = page.collection.shows[previous.showOperations.back()];
  const ShowOperation& first = page.collection.shows[current.showOperations.front()];
  // The current group must come strictly later in stream order.
  if (std::tie(first.streamPlanIndex, first.operationIndex) <= std::tie(last.streamPlanIndex, last.operationIndex)) return false;
  for (size_t p = last.streamPlanIndex; p <= first.streamPlanIndex; ++p) {
    const PagePlanStream& stream = page.collection.streams[p];
    // Across streams, every stream spanned must be a page-contents array entry in the slot
    // directly after the previous stream's slot.
    if (last.streamPlanIndex != first.streamPlanIndex) {
      if (!stream.pageContents || stream.plan.entry.container.kind != StreamContainerKind::Array) return false;
      if (p > last.streamPlanIndex) {
        const PagePlanStream& before = page.collection.streams[p - 1];
        if (before.plan.entry.container.slot + 1 != stream.plan.entry.container.slot) return false;
      }
    }
    const auto& operations = stream.plan.parsed.operations;
    const size_t from = p == last.streamPlanIndex ? last.operationIndex + 1 : 0;
    const size_t to = p == first.streamPlanIndex ? first.operationIndex : operations.size();
    for (size_t k = from; k < to; ++k) {
      const std::string_view op = operations[k].operatorWord;
      if (op == "BT" || op == "ET" || op == "Tm" || op == "Td" || op == "TD" || op == "T*" || op == "Do" || isTextShowingOperator(op))
        return false;
    }
  }
  return true;
}

// Rewrites each keyed Tm, Td or TD, mapping its page-space shift into that operator's space. To
// know the transforms in force, it replays q, Q, cm, BT and ET through each stream.
void applyAdjustments(PageRun& page, const std::map<AdjustmentKey, std::pair<double, double>>& adjustments,
                      std::vector<std::string>& warnings) {
  std::map<size_t, std::map<size_t, std::pair<double, double>>> byStream;
  for (const auto& [key, vector] : adjustments)
    if (std::hypot(vector.first, vector.second) >= 1e-6) byStream[key.plan][key.operation] = vector;
  const std::string pageLabel = "Page " + std::to_string(page.collection.page);
  for (auto& [planIndex, wanted] : byStream) {
    StreamPlan& plan = page.collection.streams[planIndex].plan;
    const auto& operations = plan.parsed.operations;
    Linear ctm, textMatrix;
    std::vector<Linear> stack;
    // The page-space shift already carried by the last positioning operator in this text object;
    // Td and TD are relative, so they need only the difference from it.
    std::pair<double, double> inherited{0, 0};
    bool warnedInherit = false;
    for (size_t k = 0; k < operations.size(); ++k) {
      const ContentStreamOperation& operation = operations[k];
      const std::string_view op = operation.operatorWord;
      std::vector<double> numbers;
      for (const Token& token : operation.operands)
        if (token.kind == TokenKind::Number) numbers.push_back(token.number());
      auto found = wanted.find(k);
      const std::pair<double, double> want = found == wanted.end() ? std::pair<double, double>{0, 0} : found->second;
      if (op == "q") {
        stack.push_back(ctm);
      } else if (op == "Q") {
        // A Q with nothing saved resets the transform to identity instead of failing.
        ctm = stack.empty() ? Linear{} : stack.back();
        if (!stack.empty()) stack.pop_back();
      } else if (op == "cm" && numbers.size() == 6) {
        ctm = multiply(Linear{numbers[0], numbers[1], numbers[2], numbers[3]}, ctm);
      } else if (op == "BT" || op == "ET") {
        textMatrix = Linear{};
        inherited = {0, 0};
      } else if (op == "Tm" && numbers.size() == 6 && operation.operands.size() == 6) {
        textMatrix = Linear{numbers[0], numbers[1], numbers[2], numbers[3]};
        // Tm positions absolutely, so its own shift is what later relative moves inherit; want is
        // zero when this Tm is not keyed.
        inherited = want;
        if (found != wanted.end()) {
          // Tm's translation is in CTM space, so the vector is mapped back through the CTM only,
          // and the first four operands are kept as written. Example: CTM scale 2, shift (10, 0)
          // and e = 72 give 77.
          if (auto local = inverseMap(ctm, want.first, want.second)) {
            std::string text;
            for (size_t t = 0; t < 4; ++t) text += std::string(operation.operands[t].raw) + " ";
            text += formatOperand(numbers[4] + local->first) + " " + formatOperand(numbers[5] + local->second) + " Tm";
            plan.edits.operationReplacements[k] = text;
          } else {
            warnings.push_back(pageLabel + ": skipped a text position shift under a singular transform.");
          }
        }
      } else if ((op == "Td" || op == "TD") && numbers.size() == 2 && operation.operands.size() == 2) {
        // Td moves from the previous line start, which already carries the inherited shift, so
        // only the difference is added, mapped back through the text matrix and CTM. Example:
        // inherited (6, 0) and want (0, 0) give dx −6, undoing the carried shift.
        const double dx = want.first - inherited.first, dy = want.second - inherited.second;
        if (std::hypot(dx, dy) >= 1e-6) {
          if (auto local = inverseMap(multiply(textMatrix, ctm), dx, dy)) {
            plan.edits.operationReplacements[k] =
                formatOperand(numbers[0] + local->first) + " " + formatOperand(numbers[1] + local->second) + " " + std::string(op);
          } else {
            warnings.push_back(pageLabel + ": skipped a text position shift under a singular transform.");
          }
        }
        inherited = want;
      } else if ((op == "T*" || op == "'" || op == "\"") && std::hypot(inherited.first, inherited.second) >= 1e-6 && !warnedInherit) {
        warnings.push_back(pageLabel + ": a " + std::string(op) +
                           " line after a shifted line inherits the shift; its layout may move slightly.");
        warnedInherit = true;
      }
    }
  }
}

}  // namespace

// Applies a page's planned mutations. It first collects carry-over shifts for groups that follow a
// changed group on the same line, then rewrites each mutated group and adds its own shift. All
// shifts are written at the end.
void applyPage(PageRun& page, std::vector<std::string>& reasons, std::vector<std::string>& warnings) {
  if (!page.aligned || page.mutations.empty()) return;
  const std::string pageLabel = "Page " + std::to_string(page.collection.page);
  std::map<AdjustmentKey, std::pair<double, double>> adjustments;  // page-space vectors
  // Converts a shift along the group's text direction into a page-space vector; shifts keyed to
  // the same operator add up.
  auto addAdjustment = [&](const AdjustmentKey& key, double delta, const AlignedGroup& group) {
    auto& vector = adjustments[key];
    vector.first += delta * group.geometry.directionX;
    vector.second += delta * group.geometry.directionY;
  };
  // A group that follows the previous one without positioning of its own moves with it.
  auto shiftGroup = [&](size_t groupIndex, double shift, const char* kind) {
    if (std::abs(shift) < 1e-6) return;
    const AlignedGroup& group = page.alignment.groups[groupIndex];
    if (auto key = adjustablePositionOperation(page, group)) {
      addAdjustment(*key, shift, group);
    } else if (!inheritsPosition(page, groupIndex)) {
      reasons.push_back(pageLabel + " group " + std::to_string(groupIndex + 1) + " needs " + kind +
                        " position shift, but zid-oroz could not find an adjustable positioning operator for it.");
    }
  };
  // lineShift is the running sum of carry-overs from earlier groups on the same line and resets at
  // a new line. Example: three groups on one line with carryOver {0: 4, 1: −1} shift by 0, 4 and
  // 3.
  double lineShift = 0;
  for (size_t g = 0; g < page.alignment.groups.size(); ++g) {
    const AlignedGroup& group = page.alignment.groups[g];
    if (g > 0 && !onSameLine(page.alignment.groups[g - 1].geometry, group.geometry)) lineShift = 0;
    shiftGroup(g, lineShift, "a carry-over");
    if (auto carry = page.carryOver.find(g); carry != page.carryOver.end()) lineShift += carry->second;
  }
  for (auto& [groupIndex, mutations] : page.mutations) {
    const AlignedGroup& group = page.alignment.groups[groupIndex];
    try {
      rewriteGroup(page, group, mutations);
    } catch (const Error& e) {
      reasons.push_back(pageLabel + " group " + std::to_string(groupIndex + 1) + " could not be rewritten: " + e.what());
      continue;
    }
    double shift = 0;
    for (const Mutation& mutation : mutations) shift += mutation.positionShift;
    shiftGroup(groupIndex, shift, "an intra-run");
  }
  // Applied last, so carry-over and intra-run shifts keyed to the same operator combine into one
  // edit.
  applyAdjustments(page, adjustments, warnings);
}

}  // namespace corvex::engine::text_rewrite
