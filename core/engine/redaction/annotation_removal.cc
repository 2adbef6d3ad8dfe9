// Annotations under a box leave the page, with their popups and the replies to them; a removed
// form widget also leaves the form's field tree, so its field (and its value) goes when it has no
// other widget.

#include <qpdf/QPDFObjGen.hh>

#include <algorithm>
#include <set>

#include "core/engine/redaction/redaction_plan.h"

namespace corvex::engine::redaction {
namespace {

// Bounds the climb up a widget's /Parent chain in detachWidget, so a cyclic or very deep field
// tree stops after 32 levels instead of looping.
constexpr int MAX_FIELD_DEPTH = 32;

// Indirect objects match by object and generation number, so two handles fetched separately for
// the same object are equal; direct objects fall back to handle identity.
bool sameObject(QPDFObjectHandle a, QPDFObjectHandle b) {
  if (a.isIndirect() && b.isIndirect()) return a.getObjGen() == b.getObjGen();
  return a.isSameObjectAs(b);
}

// Normalises the corners so that llx ≤ urx and lly ≤ ury even when /Rect lists them reversed; for
// example, [100 50 20 10] becomes {20, 10, 100, 50}. An annotation without a valid rectangle
// yields nothing and is never selected.
std::optional<TargetRect> rectOf(QPDFObjectHandle annotation) {
  QPDFObjectHandle rect = annotation.getKey("/Rect");
  if (!rect.isRectangle()) return std::nullopt;
  const auto r = rect.getArrayAsRectangle();
  return TargetRect{std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx), std::max(r.lly, r.ury)};
}

// Removes every entry of `array` that is `object`; true when one was removed.
bool removeFromArray(QPDFObjectHandle array, QPDFObjectHandle object) {
  if (!array.isArray()) return false;
  bool removed = false;
  // Walks backwards so that erasing item i leaves the indexes still to be visited unchanged.
  for (int i = array.getArrayNItems() - 1; i >= 0; --i)
    if (sameObject(array.getArrayItem(i), object)) {
      array.eraseItem(i);
      removed = true;
    }
  return removed;
}

// Climbs from the widget toward the root: each node leaves its parent's /Kids, and a parent left
// without kids is removed from its own parent in turn. The climb ends when a node with no
// dictionary /Parent is dropped from the form's top-level /Fields, or when a parent still has
// other kids, so a field shared by other widgets survives.
void detachWidget(QPDF& qpdf, QPDFObjectHandle widget) {
  QPDFObjectHandle form = qpdf.getRoot().getKey("/AcroForm");
  if (!form.isDictionary()) return;
  removeFromArray(form.getKey("/CO"), widget);
  QPDFObjectHandle child = widget;
  for (int depth = 0; depth < MAX_FIELD_DEPTH; ++depth) {
    removeFromArray(form.getKey("/CO"), child);
    QPDFObjectHandle parent = child.getKey("/Parent");
    if (!parent.isDictionary()) {
      removeFromArray(form.getKey("/Fields"), child);
      return;
    }
    QPDFObjectHandle kids = parent.getKey("/Kids");
    removeFromArray(kids, child);
    // A parent whose /Kids is missing or now empty counts as emptied and becomes the next node to
    // remove.
    if (kids.isArray() && kids.getArrayNItems() > 0) return;
    child = parent;
  }
}

}  // namespace

// Returns ascending indexes into the page's /Annots of the annotations whose normalised rectangle
// overlaps at least one target. A page without an /Annots array gives none.
std::vector<size_t> annotationsUnderTargets(QPDFObjectHandle page, const std::vector<TargetRect>& targets) {
  std::vector<size_t> indexes;
  QPDFObjectHandle annotations = page.getKey("/Annots");
  if (!annotations.isArray()) return indexes;
  for (int i = 0; i < annotations.getArrayNItems(); ++i) {
    const auto rect = rectOf(annotations.getArrayItem(i));
    if (rect && std::ranges::any_of(targets, [&](const TargetRect& target) { return rectsOverlap(*rect, target); }))
      indexes.push_back(static_cast<size_t>(i));
  }
  return indexes;
}

void removeAnnotations(QPDF& qpdf, QPDFObjectHandle page, const std::vector<size_t>& indexes) {
  QPDFObjectHandle annotations = page.getKey("/Annots");
  if (!annotations.isArray() || indexes.empty()) return;
  std::vector<QPDFObjectHandle> removed;
  auto removeAt = [&](int index) {
    removed.push_back(annotations.getArrayItem(index));
    annotations.eraseItem(index);
  };
  std::vector<size_t> sorted = indexes;
  // Erasing from the highest index down keeps the lower indexes pointing at the same annotations;
  // for example, {1, 3} erases 3 first and then 1. An index past the current end is skipped.
  std::ranges::sort(sorted, std::greater<>());
  for (size_t index : sorted)
    if (index < static_cast<size_t>(annotations.getArrayNItems())) removeAt(static_cast<int>(index));
  // Only dictionaries count, so a missing /Parent or /IRT (a null) never matches.
  auto pointsAtRemoved = [&](QPDFObjectHandle target) {
    return target.isDictionary() && std::ranges::any_of(removed, [&](QPDFObjectHandle r) { return sameObject(r, target); });
  };
  // Repeats until a pass removes nothing, because a reply can have its own replies or popup. Each
  // removal adds to `removed`, and the next pass catches annotations that point at it.
  for (bool changed = true; changed;) {
    changed = false;
    for (int i = annotations.getArrayNItems() - 1; i >= 0; --i) {
      QPDFObjectHandle annotation = annotations.getArrayItem(i);
      if (!annotation.isDictionary()) continue;
      const bool popupOfRemoved = annotation.getKey("/Subtype").isNameAndEquals("/Popup") && pointsAtRemoved(annotation.getKey("/Parent"));
      if (popupOfRemoved || pointsAtRemoved(annotation.getKey("/IRT"))) {
        removeAt(i);
        changed = true;
      }
    }
  }
  // Runs over every removed annotation, popups and replies included, but only /Widget annotations
  // change the form.
  for (QPDFObjectHandle annotation : removed)
    if (annotation.isDictionary() && annotation.getKey("/Subtype").isNameAndEquals("/Widget")) detachWidget(qpdf, annotation);
  // An emptied /Annots is dropped from the page rather than left as an empty array.
  if (annotations.getArrayNItems() == 0) page.removeKey("/Annots");
}

}  // namespace corvex::engine::redaction
