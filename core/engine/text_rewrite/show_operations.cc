// The show operations of a page: its content streams and the forms they draw, walked with one
// text state, each text-showing operation decoded with the active font's codec.

#include <algorithm>
#include <set>

#include "core/engine/text_rewrite/text_rewrite_internal.h"
#include "core/pdf/pdf_stream.h"
#include "core/util/error.h"

namespace corvex::engine::text_rewrite {

namespace {

// Horizontal scale is in percent, with 100 meaning unscaled. codec is the font last selected and
// stays null until a Tf resolves one.
struct TextState {
  double horizontalScale = 100, charSpacing = 0, wordSpacing = 0;
  FontCodec* codec = nullptr;
};

// The first numeric operand, skipping other tokens; an operation with none gives nullopt.
std::optional<double> firstNumber(const ContentStreamOperation& operation) {
  for (const Token& token : operation.operands)
    if (token.kind == TokenKind::Number) return token.number();
  return std::nullopt;
}

// True only when the resources' /Font entry for name is a dictionary whose /Subtype is /Type0.
bool isCompositeFont(QPDFObjectHandle resources, const std::string& name) {
  if (!resources.isDictionary()) return false;
  QPDFObjectHandle fonts = resources.getKey("/Font");
  if (!fonts.isDictionary()) return false;
  QPDFObjectHandle font = fonts.getKey("/" + name);
  return font.isDictionary() && font.getKey("/Subtype").isNameAndEquals("/Type0");
}

// "256 MB", "64 KB" or "1000 bytes".
std::string describeByteCount(size_t bytes) {
  // Only exact multiples take a unit: 268435456 gives "256 MB", 65536 gives "64 KB" and 1536 gives
  // "1536 bytes".
  constexpr size_t KIB = 1024, MIB = KIB * KIB;
  if (bytes >= MIB && bytes % MIB == 0) return std::to_string(bytes / MIB) + " MB";
  if (bytes >= KIB && bytes % KIB == 0) return std::to_string(bytes / KIB) + " KB";
  return std::to_string(bytes) + " bytes";
}

// Joins the chain without leading slashes: /FlateDecode then /ASCII85Decode give "FlateDecode >
// ASCII85Decode".
std::string joinFilterNames(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += " > ";
    joined += name.starts_with('/') ? name.substr(1) : name;
  }
  return joined;
}

// Walks one page into a PageCollection. Each stream walked, whether page contents or a form,
// becomes a plan in out_.streams. Each text-showing operation becomes a ShowOperation pointing
// back at its plan and operation index. Any sign that decoded text may differ from what the page
// shows clears out_.decodingTrusted.
class PageCollector {
 public:
  PageCollector(QPDF& qpdf, PageCollection& collection, FontCodecCache& codecs, std::map<std::string, int>& useCounts,
                size_t maxDecodedBytes)
      : qpdf_(qpdf), out_(collection), codecs_(codecs), useCounts_(useCounts), maxDecodedBytes_(maxDecodedBytes) {}

  void collect(QPDFObjectHandle page) {
    QPDFObjectHandle resources = page.getKey("/Resources");
    // Pattern resources and annotations with appearance streams both clear decodingTrusted.
    if (resources.isDictionary() && resources.hasKey("/Pattern")) out_.decodingTrusted = false;
    QPDFObjectHandle annotations = page.getKey("/Annots");
    if (annotations.isArray()) {
      for (QPDFObjectHandle annotation : annotations.aitems())
        if (annotation.isDictionary() && annotation.hasKey("/AP")) out_.decodingTrusted = false;
    }
    // One text state and one q/Q stack run through all Contents streams: a producer may set the
    // font in one stream and show text with it in the next.
    TextState state;
    std::vector<TextState> stack;
    for (StreamEntry& entry : pageContentStreamEntries(page)) {
      const size_t index = addPlan(std::move(entry), "", std::nullopt, true);
      walk(index, resources, state, stack);
    }
  }

 private:
  size_t addPlan(StreamEntry entry, std::string formUseKey, std::optional<DoInvocation> parent, bool pageContents) {
    std::vector<std::string> filters = pdf::extractPdfStreamFilterNames(entry.stream);
    // The index is taken before the push, so it equals the plan's position in out_.streams; the
    // error message numbers streams from 1.
    const size_t index = out_.streams.size();
    StreamPlan plan;
    try {
      plan = buildStreamPlan(std::move(entry), maxDecodedBytes_);
    } catch (const pdf::DecodedSizeExceeded&) {
      throw ContentStreamTooLarge("Page " + std::to_string(out_.page) + " content stream " + std::to_string(index + 1) +
                                  " decodes to more than " + describeByteCount(maxDecodedBytes_) + "; the text rewrite refuses it.");
    }
    // The filter chain is kept only when the stream has two or more filters.
    out_.streams.emplace_back(std::move(plan), std::move(formUseKey), std::move(parent), pageContents,
                              filters.size() > 1 ? joinFilterNames(filters) : std::string());
    return index;
  }

  void walk(size_t planIndex, QPDFObjectHandle resources, TextState& state, std::vector<TextState>& stack) {
    // The count is taken once. Forms entered below append their own plans to out_.streams, so each
    // operation is looked up by index on every pass.
    const size_t operationCount = out_.streams[planIndex].plan.parsed.operations.size();
    for (size_t i = 0; i < operationCount; ++i) {
      const ContentStreamOperation& operation = out_.streams[planIndex].plan.parsed.operations[i];
      const std::string_view op = operation.operatorWord;
      if (op == "q") {
        stack.push_back(state);
      } else if (op == "Q") {
        // A Q without a matching q leaves the state as it is.
        if (!stack.empty()) {
          state = stack.back();
          stack.pop_back();
        }
      } else if (op == "Tz" || op == "Tc" || op == "Tw") {
        // Only the first numeric operand is used; without one, the state is unchanged.
        if (auto value = firstNumber(operation))
          (op == "Tz" ? state.horizontalScale : op == "Tc" ? state.charSpacing : state.wordSpacing) = *value;
      } else if (op == "Tf") {
        auto name = getFontResourceNameFromTf(operation);
        // An unresolvable name or missing resources leave the codec null, which marks every later
        // show untrusted until another Tf.
        state.codec = name && resources.isDictionary() ? resolveFontTextCodec(qpdf_, resources, *name, codecs_) : nullptr;
        if (name && isCompositeFont(resources, *name)) out_.compositeFonts = true;
      } else if (isTextShowingOperator(op)) {
        // The " operator also sets word spacing, then character spacing, from its first two
        // numbers before its text is shown.
        if (op == "\"") {
          std::vector<double> numbers;
          for (const Token& token : operation.operands)
            if (token.kind == TokenKind::Number) numbers.push_back(token.number());
          if (numbers.size() >= 2) {
            state.wordSpacing = numbers[0];
            state.charSpacing = numbers[1];
          }
        }
        auto shown = extractTextShownByOperationWithFontCodec(operation, state.codec);
        Text text = toText(shown.value_or(""));
        // Once a right-to-left codec is seen, rightToLeft stays set for the page, so every later
        // show is untrusted too.
        if (state.codec && state.codec->rtlLogicalOrder()) out_.rightToLeft = true;
        if (!state.codec || out_.rightToLeft || std::any_of(text.begin(), text.end(), isUndecodedCharacter)) out_.decodingTrusted = false;
        // Each show records the state in force at that moment, so later state changes do not alter
        // it.
        out_.shows.push_back(ShowOperation{.streamPlanIndex = planIndex,
                                           .operationIndex = i,
                                           .text = std::move(text),
                                           .operatorWord = std::string(op),
                                           .horizontalScale = state.horizontalScale,
                                           .charSpacing = state.charSpacing,
                                           .wordSpacing = state.wordSpacing,
                                           .fontCodec = state.codec});
      } else if (op == "Do") {
        enterForm(planIndex, i, resources, state);
      } else if (op == "BDC" && !operation.operands.empty() && operation.operands.front().kind == TokenKind::Name &&
                 operation.operands.front().value() == "OC") {
        out_.decodingTrusted = false;
      }
    }
  }

  // Uses the last Name operand; anything but a /Form stream found in the resources' /XObject is
  // ignored.
  void enterForm(size_t planIndex, size_t operationIndex, QPDFObjectHandle resources, const TextState& state) {
    const ContentStreamOperation& operation = out_.streams[planIndex].plan.parsed.operations[operationIndex];
    const Token* nameToken = nullptr;
    for (const Token& token : operation.operands)
      if (token.kind == TokenKind::Name) nameToken = &token;
    if (!nameToken || !resources.isDictionary()) return;
    QPDFObjectHandle xObjects = resources.getKey("/XObject");
    if (!xObjects.isDictionary()) return;
    const std::string name = "/" + std::string(nameToken->value());
    if (!xObjects.hasKey(name)) return;
    QPDFObjectHandle form = xObjects.getKey(name);
    if (!form.isStream() || !form.getDict().getKey("/Subtype").isNameAndEquals("/Form")) return;
    if (form.getDict().hasKey("/OC")) out_.decodingTrusted = false;
    std::string key;
    // Indirect forms are keyed by object number and generation, so one form drawn from several
    // places shares a use count. Direct forms are keyed by page, plan and name.
    if (form.isIndirect()) {
      key = std::to_string(form.getObjectID()) + ":" + std::to_string(form.getGeneration());
    } else {
      key = "direct-form:" + std::to_string(out_.page) + ":" + std::to_string(planIndex) + ":" + std::string(nameToken->value());
    }
    // The use is counted before the cycle check.
    ++useCounts_[key];
    // A key already active means the form is being drawn from inside itself.
    if (active_.contains(key)) throw Error("zid-oroz text rewrite encountered a cyclic Form XObject reference " + name + ".");
    StreamEntry entry;
    entry.streamIndex = out_.streams.size();
    entry.stream = form;
    if (form.isIndirect()) entry.ref = form.getObjGen();
    entry.container = StreamContainer{.kind = StreamContainerKind::XObject, .holder = xObjects, .slot = 0, .name = name};
    const size_t index = addPlan(
        std::move(entry), key,
        DoInvocation{.parentStreamPlanIndex = planIndex, .operationIndex = operationIndex, .xObjectDict = xObjects, .name = name}, false);
    // A form without resources of its own uses those of the stream that drew it.
    QPDFObjectHandle formResources = form.getDict().getKey("/Resources");
    active_.insert(key);
    // A form starts from the state at its Do, with a stack of its own.
    TextState formState = state;
    std::vector<TextState> formStack;
    walk(index, formResources.isDictionary() ? formResources : resources, formState, formStack);
    // Removed after the walk, so a form drawn again side by side does not count as a cycle.
    active_.erase(key);
  }

  QPDF& qpdf_;
  PageCollection& out_;
  FontCodecCache& codecs_;
  // Held by reference, so the counts outlast this collector.
  std::map<std::string, int>& useCounts_;
  // Keys of the forms on the current path of nested Do calls.
  std::set<std::string> active_;
  size_t maxDecodedBytes_;
};

}  // namespace

void collectPageShowOperations(QPDF& qpdf, QPDFObjectHandle page, PageCollection& collection, FontCodecCache& codecs,
                               std::map<std::string, int>& useCounts, size_t maxDecodedBytes) {
  PageCollector(qpdf, collection, codecs, useCounts, maxDecodedBytes).collect(page);
}

}  // namespace corvex::engine::text_rewrite
