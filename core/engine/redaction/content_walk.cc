/*
 * Walks each content stream of a page in order and records where text is shown, where inline and
 * XObject images are drawn, and which forms could not be followed. PageWalker dispatches every
 * operation of a stream plan: q and Q save and restore the text and geometry states together, Tf
 * resolves the font's codec and metrics, and text-showing operators lay out glyphs. Do either
 * records an image draw or appends the form's own plan to the walk and walks it recursively with a
 * copy of the state under the form's /Matrix. The first obstacle to exact glyph geometry is kept
 * as glyphGeometryGap, while other problems accumulate as sentences in transformProblems.
 */
#include "core/engine/redaction/content_walk.h"

#include <qpdf/QPDFPageObjectHelper.hh>

#include <set>
#include <utility>

#include "core/pdf/pdf_lexical.h"
#include "core/util/utf8.h"

namespace corvex::engine::redaction {

namespace {

// Caps how many code points of the shown text are quoted in a gap message.
constexpr size_t GAP_TEXT_LENGTH = 40;

// What the masking of a rewritten operation needs besides the geometry: the spacings and the codec.
struct TextState {
  double charSpacing = 0;
  double wordSpacing = 0;
  // The codec chosen by the latest Tf; it is null before any Tf, and each show record copies it.
  FontCodec* codec = nullptr;
};

struct WalkState {
  TextState text;
  std::vector<TextState> textStack;
  GeometryState geometry;
};

// Truncates by code points rather than bytes, so a multi-byte character is never split.
std::string firstCharacters(std::string_view text, size_t count) {
  std::vector<char32_t> points = util::decodeUtf8(text);
  if (points.size() > count) points.resize(count);
  return util::encodeUtf8(points);
}

// The numbers of an operation that takes exactly `count` number operands.
std::optional<std::vector<double>> numberOperands(const ContentStreamOperation& operation, size_t count) {
  if (operation.operands.size() != count) return std::nullopt;
  std::vector<double> numbers;
  for (const Token& token : operation.operands) {
    // Any non-number operand rejects the whole operation rather than being skipped.
    if (token.kind != TokenKind::Number) return std::nullopt;
    numbers.push_back(token.number());
  }
  return numbers;
}

// Takes the operands a b c d e f in the order they are written for cm or Tm.
std::optional<Matrix> matrixOperands(const ContentStreamOperation& operation) {
  auto numbers = numberOperands(operation, 6);
  if (!numbers) return std::nullopt;
  return Matrix{(*numbers)[0], (*numbers)[1], (*numbers)[2], (*numbers)[3], (*numbers)[4], (*numbers)[5]};
}

// Gives nothing unless /Matrix is an array of exactly six numbers; callers then use the CTM
// unchanged.
std::optional<Matrix> formMatrix(QPDFObjectHandle dict) {
  QPDFObjectHandle matrix = dict.getKey("/Matrix");
  if (!matrix.isArray() || matrix.getArrayNItems() != 6) return std::nullopt;
  Matrix result{};
  for (int i = 0; i < 6; ++i) {
    double value = 0;
    if (!matrix.getArrayItem(i).getValueAsNumber(value)) return std::nullopt;
    result[static_cast<size_t>(i)] = value;
  }
  return result;
}

// Where a form can draw: its BBox under its matrix and the current one; without a usable BBox,
// anywhere.
Quad formArea(QPDFObjectHandle dict, const Matrix& ctm) {
  QPDFObjectHandle box = dict.getKey("/BBox");
  if (!box.isRectangle()) {
    // Stands for a square 2e9 units across, centred on the page origin, so it overlaps any target
    // box.
    constexpr double EVERYWHERE = 1e9;
    return rectQuad(IDENTITY_MATRIX, -EVERYWHERE, -EVERYWHERE, EVERYWHERE, EVERYWHERE);
  }
  const auto r = box.getArrayAsRectangle();
  // The form matrix applies before the current CTM: a point maps as p × Matrix × CTM.
  const Matrix m = formMatrix(dict) ? multiply(*formMatrix(dict), ctm) : ctm;
  return rectQuad(m, r.llx, r.lly, r.urx, r.ury);
}

// Takes the first name operand, skipping any earlier tokens, and puts the slash back after
// unescaping so the result works directly as a dictionary key.
std::optional<std::string> firstNameOperand(const ContentStreamOperation& operation) {
  for (const Token& token : operation.operands) {
    if (token.kind == TokenKind::Name) return "/" + pdf::unescapePdfName(token.value());
  }
  return std::nullopt;
}

// Fills one PageWalk. Callers pass in the state, which decides what carries across streams, and
// activeForms holds the indirect forms on the current recursion path.
class PageWalker {
 public:
  PageWalker(QPDF& qpdf, WalkCaches& caches, PageWalk& walk, std::span<const TargetRect> keepGlyphsNear)
      : qpdf_(qpdf), caches_(caches), walk_(walk), keepGlyphsNear_(keepGlyphsNear) {}

  // Runs over a plan's operations in order. An EI without a preceding BI records nothing, and an
  // inline image's quad is the unit square under the CTM in force at EI. Any operator not matched
  // here goes to updateGeometry, which ignores operators it does not know.
  void walkStream(size_t planIndex, QPDFObjectHandle resources, WalkState& state, int formDepth) {
    std::optional<size_t> inlineImageStart;
    // The plan stays where it is: the walk's streams are a deque, and entering a form appends.
    const StreamPlan& plan = walk_.streams[planIndex].plan;
    for (size_t index = 0; index < plan.parsed.operations.size(); ++index) {
      const ContentStreamOperation& operation = plan.parsed.operations[index];
      std::string_view op = operation.operatorWord;
      if (op == "BI") {
        inlineImageStart = index;
      } else if (op == "EI") {
        if (inlineImageStart) {
          walk_.inlineImages.push_back({.streamPlanIndex = planIndex,
                                        .beginOperation = *inlineImageStart,
                                        .endOperation = index,
                                        .quad = unitSquareQuad(state.geometry.graphics.ctm)});
        }
        inlineImageStart.reset();
      } else if (op == "q") {
        state.textStack.push_back(state.text);
        state.geometry.stack.push_back(state.geometry.graphics);
      } else if (op == "Q") {
        // An unmatched Q leaves both states as they are instead of failing.
        if (!state.textStack.empty()) {
          state.text = state.textStack.back();
          state.textStack.pop_back();
        }
        if (!state.geometry.stack.empty()) {
          state.geometry.graphics = state.geometry.stack.back();
          state.geometry.stack.pop_back();
        }
      } else if (op == "Do") {
        drawXObject(planIndex, index, operation, resources, state, formDepth);
      } else if (op == "Tf") {
        selectFont(operation, resources, state);
      } else if (isTextShowingOperator(op)) {
        recordShow(planIndex, index, operation, state);
      } else {
        updateGeometry(operation, state);
      }
    }
  }

  // Each indirect form is inserted before its recursion and erased after it, so a form drawn
  // inside itself, directly or through other forms, is detected.
  std::set<QPDFObjGen> activeForms;

 private:
  // Keeps only the first reason; later gaps leave it unchanged.
  void markGap(std::string reason) {
    if (!walk_.glyphGeometryGap) walk_.glyphGeometryGap = std::move(reason);
  }

  // The last number operand is taken as the size. On unreadable operands nothing changes, and the
  // previous font stays in effect. fontKnown becomes true even when the font entry or its metrics
  // are missing, in which case fontMetrics is null.
  void selectFont(const ContentStreamOperation& operation, QPDFObjectHandle resources, WalkState& state) {
    std::optional<std::string> name = getFontResourceNameFromTf(operation);
    const Token* size = nullptr;
    for (const Token& token : operation.operands) {
      if (token.kind == TokenKind::Number) size = &token;
    }
    if (!name || !size) {
      markGap("could not interpret Tf operands");
      return;
    }
    std::string key = "/" + pdf::unescapePdfName(*name);
    state.text.codec = resolveFontTextCodec(qpdf_, resources, *name, caches_.codecs);
    QPDFObjectHandle fonts = resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle::newNull();
    QPDFObjectHandle font = fonts.isDictionary() ? fonts.getKey(key) : QPDFObjectHandle::newNull();
    GraphicsGeometry& graphics = state.geometry.graphics;
    graphics.fontMetrics = font.isDictionary() ? caches_.metrics.metricsOf(font) : nullptr;
    graphics.fontKnown = true;
    graphics.fontSize = size->number();
  }

  // Saves the text and line matrices before layout, because layout may move them. When layout
  // gives no glyphs, the matrices are rolled back, a gap is marked, and estimateShowExtent sizes
  // approxQuad from the state before the show.
  void recordShow(size_t planIndex, size_t index, const ContentStreamOperation& operation, WalkState& state) {
    GeometryState& geometry = state.geometry;
    ShowOperationRecord record{.streamPlanIndex = planIndex, .operationIndex = index, .operatorWord = std::string(operation.operatorWord)};
    record.fontCodec = state.text.codec;
    const Matrix textMatrix = geometry.textMatrix;
    const Matrix lineMatrix = geometry.lineMatrix;
    record.glyphs = layoutShowOperation(geometry, operation, state.text.codec, keepGlyphsNear_);
    // The text of an operation far from every box is only read if the page turns out to need it.
    if (keepGlyphsNear_.empty() || !record.glyphs || !record.glyphs->empty())
      record.text = extractTextShownByOperationWithFontCodec(operation, state.text.codec).value_or("");
    // The " operator carries its own word and character spacing. Those values are read back from
    // the graphics state after layout and copied into the text state, so this record and later
    // saves use them.
    if (operation.operatorWord == "\"") {
      state.text.wordSpacing = geometry.graphics.wordSpacing;
      state.text.charSpacing = geometry.graphics.charSpacing;
    }
    if (!record.glyphs) {
      geometry.textMatrix = textMatrix;
      geometry.lineMatrix = lineMatrix;
      markGap("font metrics unavailable for text \"" + firstCharacters(record.text, GAP_TEXT_LENGTH) + "\"");
      record.approxQuad = estimateShowExtent(geometry, operation);
    }
    record.charSpacing = state.text.charSpacing;
    record.wordSpacing = state.text.wordSpacing;
    record.fontSize = geometry.graphics.fontSize;
    record.horizontalScale = geometry.graphics.horizontalScale;
    walk_.shows.push_back(std::move(record));
  }

  // Malformed operands mark a gap and leave the state unchanged, and operators not listed here are
  // ignored.
  void updateGeometry(const ContentStreamOperation& operation, WalkState& state) {
    std::string_view op = operation.operatorWord;
    GeometryState& geometry = state.geometry;
    GraphicsGeometry& graphics = geometry.graphics;
    auto single = [&](auto apply) {
      if (auto numbers = numberOperands(operation, 1)) {
        apply((*numbers)[0]);
      } else {
        markGap("could not interpret " + std::string(op) + " operands");
      }
    };
    auto moveLine = [&](double tx, double ty) {
      // Td translates the line matrix in text space and restarts the text matrix there; for
      // example, Td 0 -12 from the identity moves both to (0, -12).
      geometry.lineMatrix = multiply({1, 0, 0, 1, tx, ty}, geometry.lineMatrix);
      geometry.textMatrix = geometry.lineMatrix;
    };
    if (op == "cm") {
      if (auto matrix = matrixOperands(operation)) {
        // Premultiplies, so the new CTM is the operand times the old CTM.
        graphics.ctm = multiply(*matrix, graphics.ctm);
      } else {
        markGap("could not interpret cm operands");
        // A malformed cm is also a transform problem, because every later position depends on the
        // CTM.
        walk_.transformProblems.push_back("Encountered a malformed cm operator.");
      }
    } else if (op == "BT") {
      geometry.textMatrix = IDENTITY_MATRIX;
      geometry.lineMatrix = IDENTITY_MATRIX;
    } else if (op == "Tc") {
      // The value goes to the graphics state for layout and to the text state for records, q/Q and
      // forms.
      single([&](double value) { graphics.charSpacing = state.text.charSpacing = value; });
    } else if (op == "Tw") {
      single([&](double value) { graphics.wordSpacing = state.text.wordSpacing = value; });
    } else if (op == "Tz") {
      single([&](double value) { graphics.horizontalScale = value; });
    } else if (op == "TL") {
      single([&](double value) { graphics.leading = value; });
    } else if (op == "Ts") {
      single([&](double value) { graphics.rise = value; });
    } else if (op == "Td" || op == "TD") {
      if (auto numbers = numberOperands(operation, 2)) {
        // As the PDF operator defines, TD also sets the leading to the negated ty; for example, TD
        // 0 -14 sets the leading to 14.
        if (op == "TD") graphics.leading = -(*numbers)[1];
        moveLine((*numbers)[0], (*numbers)[1]);
      } else {
        markGap("could not interpret " + std::string(op) + " operands");
      }
    } else if (op == "Tm") {
      if (auto matrix = matrixOperands(operation)) {
        geometry.textMatrix = *matrix;
        geometry.lineMatrix = *matrix;
      } else {
        markGap("could not interpret Tm operands");
      }
    } else if (op == "T*") {
      moveToNextLine(geometry);
    }
  }

  // Looks the name up only in the current resources' /XObject dictionary. A missing or non-stream
  // XObject is reported as a transform problem, and subtypes other than /Image and /Form are
  // ignored.
  void drawXObject(size_t planIndex, size_t index, const ContentStreamOperation& operation, QPDFObjectHandle resources,
                   const WalkState& state, int formDepth) {
    std::optional<std::string> name = firstNameOperand(operation);
    if (!name) {
      walk_.transformProblems.push_back("Encountered a Do operator without a resolvable XObject name.");
      return;
    }
    QPDFObjectHandle xObjects = resources.isDictionary() ? resources.getKey("/XObject") : QPDFObjectHandle::newNull();
    QPDFObjectHandle xObject = xObjects.isDictionary() ? xObjects.getKey(*name) : QPDFObjectHandle::newNull();
    // A missing /XObject dictionary or missing key both arrive here as null.
    if (xObject.isNull()) {
      walk_.transformProblems.push_back("XObject " + *name + " could not be resolved from its resources.");
      return;
    }
    if (!xObject.isStream()) {
      walk_.transformProblems.push_back("XObject " + *name + " is not a stream.");
      return;
    }
    QPDFObjectHandle dict = xObject.getDict();
    QPDFObjectHandle subtype = dict.getKey("/Subtype");
    if (subtype.isNameAndEquals("/Image")) {
      walk_.imageDraws.push_back({.streamPlanIndex = planIndex,
                                  .operationIndex = index,
                                  .name = *name,
                                  .xObjectDict = xObjects,
                                  .ctm = state.geometry.graphics.ctm});
    } else if (subtype.isNameAndEquals("/Form")) {
      enterForm(planIndex, index, *name, xObjects, xObject, resources, state, formDepth);
    }
  }

  // A form at MAX_FORM_DEPTH or already on the recursion path is not walked; where it could draw
  // goes to unwalkedForms instead. A direct form has no ref, so only the depth limit guards it.
  void enterForm(size_t planIndex, size_t index, const std::string& name, QPDFObjectHandle xObjects, QPDFObjectHandle form,
                 QPDFObjectHandle resources, const WalkState& state, int formDepth) {
    std::optional<QPDFObjGen> ref;
    if (form.isIndirect()) ref = form.getObjGen();
    if (formDepth >= MAX_FORM_DEPTH || (ref && activeForms.contains(*ref))) {
      walk_.unwalkedForms.push_back(formArea(form.getDict(), state.geometry.graphics.ctm));
      return;
    }
    StreamEntry entry;
    // The new plan's index is the deque size before the push, the same index walkStream receives
    // below.
    entry.streamIndex = walk_.streams.size();
    entry.stream = form;
    entry.ref = ref;
    entry.container = {.kind = StreamContainerKind::XObject, .holder = xObjects, .slot = 0, .name = name};
    try {
      walk_.streams.push_back({.plan = buildStreamPlan(std::move(entry)),
                               .formInvocation = FormInvocation{
                                   .parentStreamPlanIndex = planIndex, .operationIndex = index, .xObjectDict = xObjects, .name = name}});
    } catch (const std::exception&) {
      walk_.transformProblems.push_back("Form XObject " + name + " could not be parsed.");
      return;
    }
    QPDFObjectHandle dict = form.getDict();
    QPDFObjectHandle formResources = dict.getKey("/Resources");
    // The form starts from the caller's text and graphics state but with empty save stacks, so a Q
    // inside it cannot pop the caller's saves. Its changes stay in formState and are dropped on
    // return.
    WalkState formState{.text = state.text, .textStack = {}, .geometry = {}};
    formState.geometry.graphics = state.geometry.graphics;
    if (auto matrix = formMatrix(dict)) formState.geometry.graphics.ctm = multiply(*matrix, state.geometry.graphics.ctm);
    if (ref) activeForms.insert(*ref);
    // A form without its own /Resources resolves names against the caller's resources.
    walkStream(walk_.streams.size() - 1, formResources.isDictionary() ? formResources : resources, formState, formDepth + 1);
    if (ref) activeForms.erase(*ref);
  }

  QPDF& qpdf_;
  WalkCaches& caches_;
  PageWalk& walk_;
  std::span<const TargetRect> keepGlyphsNear_;
};

}  // namespace

// Builds all page plans before walking, so plans 0 to pageStreams − 1 are the page's Contents and
// form plans follow them.
PageWalk walkPageContent(QPDF& qpdf, QPDFObjectHandle page, WalkCaches& caches, std::span<const TargetRect> keepGlyphsNear) {
  PageWalk walk;
  size_t operations = 0;
  for (StreamEntry& entry : pageContentStreamEntries(page)) {
    walk.streams.push_back({.plan = buildStreamPlan(std::move(entry)), .formInvocation = {}});
    operations += walk.streams.back().plan.parsed.operations.size();
  }
  // Text pages show text in about one operation of four.
  walk.shows.reserve(operations / 4);
  // Looked up with inheritance, so a page without its own /Resources uses one from an ancestor
  // page node.
  QPDFObjectHandle resources = QPDFPageObjectHelper(page).getAttribute("/Resources", false);
  PageWalker walker(qpdf, caches, walk, keepGlyphsNear);
  // One state serves all page streams: a q in one Contents stream pairs with a Q in the next, and
  // a font set in one stays in effect in the next.
  WalkState state;
  // Captured before walking, because entering forms appends to walk.streams and those plans are
  // walked by recursion instead.
  const size_t pageStreams = walk.streams.size();
  for (size_t planIndex = 0; planIndex < pageStreams; ++planIndex) walker.walkStream(planIndex, resources, state, 0);
  // A page with unknown glyphs is aligned with the renderer's text, which needs every operation's text.
  if (walk.glyphGeometryGap)
    for (ShowOperationRecord& show : walk.shows)
      if (show.text.empty() && show.glyphs && show.glyphs->empty())
        show.text = extractTextShownByOperationWithFontCodec(walk.streams[show.streamPlanIndex].plan.parsed.operations[show.operationIndex],
                                                             show.fontCodec)
                        .value_or("");
  return walk;
}

}  // namespace corvex::engine::redaction
