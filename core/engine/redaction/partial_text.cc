// Text in fonts whose glyph widths are unknown: the rendering library's text items say where the
// characters are. Items under a box are planned character by character, aligned with the show
// operations that drew them, and those operations are rewritten with the covered characters
// masked, or removed when everything they show is covered.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/engine/font_codecs/pdf_string_syntax.h"
#include "core/engine/font_codecs/show_text_rewrite.h"
#include "core/engine/redaction/redaction_plan.h"
#include "core/util/error.h"
#include "core/util/utf8.h"

namespace corvex::engine::redaction {
namespace {

using Text = std::u32string;

Text toText(std::string_view utf8) {
  const auto points = util::decodeUtf8(utf8);
  return Text(points.begin(), points.end());
}

std::string toUtf8(const Text& text) { return util::encodeUtf8(std::vector<char32_t>(text.begin(), text.end())); }

// One whitespace test for the whole engine: the glyph layout's.
bool isWhitespace(char32_t c) { return util::isWhitespaceCodePoint(c); }

bool isBlank(const Text& text) { return std::ranges::all_of(text, isWhitespace); }

Text withoutWhitespace(const Text& text) {
  Text out;
  for (char32_t c : text)
    if (!isWhitespace(c)) out.push_back(c);
  return out;
}

// Relative width of a character when an item's width is shared among its characters.
double characterWeight(char32_t c) {
  if (isWhitespace(c)) return 0.45;
  if (std::u32string_view(U"ilI1[](){}.,'`!:;").find(c) != std::u32string_view::npos) return 0.55;
  if (std::u32string_view(U"mwMW@#%&").find(c) != std::u32string_view::npos) return 1.35;
  if (c >= 'A' && c <= 'Z') return 1.05;
  return 1;
}

struct PageItem {
  size_t index = 0;  // among the page's items, empty ones counted
  Text text;
  Quad quad{};
  // Where each character starts and the last ends, as fractions of the width; empty when unknown.
  std::vector<double> characterStops{};
};

struct ItemPlan {
  Text newText;
  bool fullyCovered = false;
};

std::optional<ItemPlan> planItem(const PageItem& item, const std::vector<TargetRect>& targets) {
  if (!quadTouchesTargets(item.quad, targets)) return std::nullopt;
  ItemPlan plan{.newText = item.text};
  if (quadInsideOneTarget(item.quad, targets, 0.501)) {
    for (char32_t& c : plan.newText)
      if (!isWhitespace(c)) c = ' ';
    plan.fullyCovered = true;
    return plan.newText == item.text ? std::nullopt : std::optional(plan);
  }
  // Each character gets its slice of the item: where the renderer placed it, or else a share of the
  // width by a typical character's relative width.
  std::vector<double> stops = item.characterStops;
  if (stops.size() != item.text.size() + 1) {
    double total = 0;
    for (char32_t c : item.text) total += characterWeight(c);
    if (!(total > 0)) return std::nullopt;
    stops.assign(1, 0);
    for (char32_t c : item.text) stops.push_back(stops.back() + characterWeight(c) / total);
  }
  const Point origin = item.quad[0];
  const Point along{item.quad[1].x - origin.x, item.quad[1].y - origin.y};
  const Point up{item.quad[3].x - origin.x, item.quad[3].y - origin.y};
  for (size_t k = 0; k < plan.newText.size(); ++k) {
    char32_t& c = plan.newText[k];
    const double start = stops[k], end = stops[k + 1];
    const Point from{origin.x + along.x * start, origin.y + along.y * start};
    const Point to{origin.x + along.x * end, origin.y + along.y * end};
    const Quad slice{from, to, Point{to.x + up.x, to.y + up.y}, Point{from.x + up.x, from.y + up.y}};
    if (!isWhitespace(c) && isGlyphRedacted(slice, targets)) c = ' ';
  }
  return plan.newText == item.text ? std::nullopt : std::optional(plan);
}

struct Group {
  size_t firstShow = 0, showCount = 0, firstItem = 0, itemCount = 0;
};

// Grows a group from show s and item i until their texts, whitespace removed, are equal.
std::optional<Group> alignGroup(const std::vector<Text>& shows, const std::vector<PageItem>& items, size_t s, size_t i) {
  Group group{.firstShow = s, .firstItem = i};
  Text ns, ni;
  auto takeShow = [&] { ns += withoutWhitespace(shows[s + group.showCount++]); };
  auto takeItem = [&] { ni += withoutWhitespace(items[i + group.itemCount++].text); };
  takeShow();
  takeItem();
  while (true) {
    const size_t limit = std::min(ns.size(), ni.size());
    if (ns.compare(0, limit, ni, 0, limit) != 0) return std::nullopt;
    if (ns.size() == ni.size() && !ns.empty()) return group;
    if (ns.size() <= ni.size() && s + group.showCount < shows.size())
      takeShow();
    else if (ns.size() > ni.size() && i + group.itemCount < items.size())
      takeItem();
    else
      return std::nullopt;
  }
}

bool isStringToken(const Token& token) { return token.kind == TokenKind::LiteralString || token.kind == TokenKind::HexString; }

// The new text of each string operand's code segments, cut by the segments' lengths; nothing when
// the segments do not give back the operation's text.
struct SegmentedOperand {
  size_t operandIndex = 0;
  std::vector<CodeSegment> segments;
  std::vector<Text> newTexts;
};

std::optional<std::vector<SegmentedOperand>> segmentOperation(const ContentStreamOperation& operation, const FontCodec& codec,
                                                              const Text& oldText, const Text& newText) {
  std::vector<SegmentedOperand> operands;
  Text joined;
  size_t position = 0;
  for (size_t k = 0; k < operation.operands.size(); ++k) {
    const Token& token = operation.operands[k];
    if (!isStringToken(token)) continue;
    const auto bytes = decodePdfContentStringTokenBytes(token);
    if (!bytes) return std::nullopt;
    SegmentedOperand operand{.operandIndex = k, .segments = codec.segmentBytes(*bytes), .newTexts = {}};
    for (const CodeSegment& segment : operand.segments) {
      const Text text = toText(segment.text);
      joined += text;
      if (position + text.size() > newText.size()) return std::nullopt;
      operand.newTexts.push_back(newText.substr(position, text.size()));
      position += text.size();
    }
    operands.push_back(std::move(operand));
  }
  if (joined != oldText || position != newText.size()) return std::nullopt;
  return operands;
}

// (a) Masked segments become gaps of their advance; kept segments keep their bytes.
std::optional<std::string> gapRewrite(const ContentStreamOperation& operation, const ShowOperationRecord& show,
                                      const std::vector<SegmentedOperand>& operands) {
  if (operation.operatorWord != "Tj" && operation.operatorWord != "TJ") return std::nullopt;
  if (!(std::abs(show.fontSize) > 0)) return std::nullopt;
  std::vector<Glyph> glyphs;
  std::vector<bool> removed;
  for (const SegmentedOperand& operand : operands) {
    size_t byte = 0;
    for (size_t g = 0; g < operand.segments.size(); ++g) {
      const CodeSegment& segment = operand.segments[g];
      const Text oldText = toText(segment.text);
      const bool changed = operand.newTexts[g] != oldText;
      if (changed && (operand.newTexts[g].size() != oldText.size() || !isBlank(operand.newTexts[g]))) return std::nullopt;
      if (changed && !segment.advanceWidth) return std::nullopt;
      Glyph glyph;
      glyph.operandIndex = operand.operandIndex;
      glyph.byteStart = byte;
      glyph.byteEnd = byte + segment.bytes.size();
      if (changed) glyph.advanceTj = *segment.advanceWidth + show.charSpacing * 1000 / show.fontSize;
      glyphs.push_back(glyph);
      removed.push_back(changed);
      byte += segment.bytes.size();
    }
  }
  return buildMaskedShowOperationSource(operation, glyphs, removed);
}

std::string rebuildOperation(const ContentStreamOperation& operation, const std::map<size_t, std::string>& replacedOperands) {
  std::string out;
  for (size_t k = 0; k < operation.operands.size(); ++k) {
    if (!out.empty()) out += ' ';
    const auto it = replacedOperands.find(k);
    out += it != replacedOperands.end() ? it->second : std::string(operation.operands[k].raw);
  }
  return out + (out.empty() ? "" : " ") + std::string(operation.operatorWord);
}

// (b) Changed segments are encoded anew; the others keep their bytes and every operand its syntax.
std::optional<std::string> bytePreservingRewrite(const ContentStreamOperation& operation, FontCodec& codec,
                                                 const std::vector<SegmentedOperand>& operands) {
  std::map<size_t, std::string> replaced;
  for (const SegmentedOperand& operand : operands) {
    std::vector<uint8_t> bytes;
    for (size_t g = 0; g < operand.segments.size(); ++g) {
      const CodeSegment& segment = operand.segments[g];
      if (operand.newTexts[g] == toText(segment.text)) {
        bytes.insert(bytes.end(), segment.bytes.begin(), segment.bytes.end());
        continue;
      }
      const auto encoded = codec.encodeText(toUtf8(operand.newTexts[g]));
      if (!encoded) return std::nullopt;
      bytes.insert(bytes.end(), encoded->begin(), encoded->end());
    }
    replaced[operand.operandIndex] = encodeTokenBytes(bytes, operation.operands[operand.operandIndex]);
  }
  return rebuildOperation(operation, replaced);
}

// The first of three rewrites that works: masked characters as gaps of their advance, changed codes
// encoded anew beside the unchanged ones' bytes, or the whole text encoded again.
std::string rewriteShow(std::string_view source, const ContentStreamOperation& operation, const ShowOperationRecord& show,
                        const Text& oldText, const Text& newText) {
  if (show.fontCodec) {
    if (const auto operands = segmentOperation(operation, *show.fontCodec, oldText, newText)) {
      if (const auto gap = gapRewrite(operation, show, *operands)) return *gap;
      if (const auto preserved = bytePreservingRewrite(operation, *show.fontCodec, *operands)) return *preserved;
    }
  }
  try {
    return rewriteShowOperationText(source, operation, show.fontCodec, toUtf8(newText));
  } catch (const Error& e) {
    throw Error("the text under a partial redaction box uses a font that could not be rewritten safely (" + std::string(e.what()) +
                "). Cover the whole word or line, or flatten the page first.");
  }
}

}  // namespace

std::optional<std::string> planUnknownGlyphText(PagePlan& plan, const render::PageTextContent& content) {
  std::vector<PageItem> items;
  for (size_t index = 0; index < content.items.size(); ++index) {
    const render::TextItem& item = content.items[index];
    if (item.str.empty()) continue;
    PageItem pageItem{.index = index, .text = toText(item.str), .quad = textItemQuad(item)};
    if (item.width > 0 && item.characterOffsets.size() == pageItem.text.size() + 1)
      for (double offset : item.characterOffsets) pageItem.characterStops.push_back(offset / item.width);
    items.push_back(std::move(pageItem));
  }
  // Text near a box that neither the fonts nor the rendering library can read cannot be removed.
  for (const ShowOperationRecord& show : plan.walk.shows) {
    if (show.glyphs || !show.approxQuad || !quadTouchesTargets(*show.approxQuad, plan.targetRects)) continue;
    const TargetRect bounds = quadBounds(*show.approxQuad);
    // The replacement character is the renderer saying it could not read the code either.
    const bool readable = std::ranges::any_of(items, [&](const PageItem& item) {
      return std::ranges::any_of(item.text, [](char32_t c) { return !isWhitespace(c) && c != 0xFFFD; }) &&
             rectsOverlap(quadBounds(item.quad), bounds);
    });
    if (!readable)
      return std::string(
          "text near a redaction box uses a font whose text zid-oroz cannot read (for example a legacy CJK encoding without embedded "
          "data), so it cannot be removed safely. Flatten the page to an image first, or cover the text another way.");
  }
  std::vector<std::optional<ItemPlan>> itemPlans(items.size());
  size_t required = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    itemPlans[i] = planItem(items[i], plan.targetRects);
    if (itemPlans[i]) ++required;
  }
  if (required == 0) return std::nullopt;

  std::vector<Text> showTexts;
  for (const ShowOperationRecord& show : plan.walk.shows) showTexts.push_back(toText(show.text));
  std::vector<Group> groups;
  size_t s = 0, i = 0, grouped = 0;
  while (grouped < required) {
    if (s >= showTexts.size() || i >= items.size())
      return "zid-oroz redaction exhausted alignment early: matched " + std::to_string(s) + "/" + std::to_string(showTexts.size()) +
             " show operations and " + std::to_string(i) + "/" + std::to_string(items.size()) + " text items.";
    const auto group = alignGroup(showTexts, items, s, i);
    if (!group)
      return "zid-oroz redaction could not align text near show op " + std::to_string(s + 1) + " (\"" + toUtf8(showTexts[s]) +
             "\") and text item " + std::to_string(i + 1) + " (\"" + toUtf8(items[i].text) + "\").";
    for (size_t k = 0; k < group->itemCount; ++k)
      if (itemPlans[i + k]) ++grouped;
    groups.push_back(*group);
    s += group->showCount;
    i += group->itemCount;
  }

  for (const Group& group : groups) {
    bool planned = false, everythingCovered = true;
    for (size_t k = group.firstItem; k < group.firstItem + group.itemCount; ++k) {
      planned = planned || itemPlans[k].has_value();
      const Text& text = itemPlans[k] ? itemPlans[k]->newText : items[k].text;
      everythingCovered = everythingCovered && isBlank(text);
    }
    if (!planned) continue;
    const size_t itemNumber = group.firstItem + 1;
    if (everythingCovered) {
      // Everything the group shows lies under a box: its operations go.
      for (size_t k = group.firstShow; k < group.firstShow + group.showCount; ++k) {
        const ShowOperationRecord& show = plan.walk.shows[k];
        plan.walk.streams[show.streamPlanIndex].plan.edits.operationIndexesToRemove.insert(show.operationIndex);
      }
      continue;
    }
    // Part of the group stays: the covered characters are masked in its operations. (Removing the
    // operations would also remove the text beside the box.)
    for (size_t k = group.firstShow; k < group.firstShow + group.showCount; ++k) {
      const ShowOperationRecord& show = plan.walk.shows[k];
      if (!isRewriteableShow(plan.walk.streams[show.streamPlanIndex].plan.parsed.operations[show.operationIndex]))
        return "grouped show operation is not rewriteable for partial rectangle redaction near item " + std::to_string(itemNumber) + ".";
    }
    Text masked;
    for (size_t k = group.firstItem; k < group.firstItem + group.itemCount; ++k) {
      const Text& original = items[k].text;
      const Text& text = itemPlans[k] ? itemPlans[k]->newText : original;
      for (size_t c = 0; c < original.size(); ++c)
        if (!isWhitespace(original[c])) masked.push_back(text[c]);
    }
    size_t cursor = 0;
    std::vector<Text> newTexts;
    for (size_t k = group.firstShow; k < group.firstShow + group.showCount; ++k) {
      Text text = showTexts[k];
      for (char32_t& c : text) {
        if (isWhitespace(c)) continue;
        if (cursor >= masked.size())
          return "could not map the redacted characters of item " + std::to_string(itemNumber) + " onto its text operations.";
        c = masked[cursor++];
      }
      newTexts.push_back(std::move(text));
    }
    if (cursor != masked.size())
      return "could not map the redacted characters of item " + std::to_string(itemNumber) + " onto its text operations.";
    for (size_t k = group.firstShow; k < group.firstShow + group.showCount; ++k) {
      const Text& newText = newTexts[k - group.firstShow];
      if (newText == showTexts[k]) continue;
      const ShowOperationRecord& show = plan.walk.shows[k];
      StreamPlan& stream = plan.walk.streams[show.streamPlanIndex].plan;
      try {
        stream.edits.operationReplacements[show.operationIndex] =
            rewriteShow(stream.source, stream.parsed.operations[show.operationIndex], show, showTexts[k], newText);
      } catch (const Error& e) {
        return std::string(e.what());
      }
    }
  }
  return std::nullopt;
}

}  // namespace corvex::engine::redaction
