/*
 * Marks every indirect object reachable from the trailer's Root, Info and Encrypt entries with a
 * depth-first walk on an explicit stack, then replaces each unmarked object with null and counts
 * it. A stream is followed only through its dictionary; its data is never parsed for references.
 * Unmarked object and cross-reference streams are left in place.
 */
#include "core/pdf/object_pruning.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <set>
#include <vector>

namespace corvex::pdf {

size_t pruneUnreachablePdfObjects(QPDF& qpdf) {
  std::set<QPDFObjGen> marked;
  std::vector<QPDFObjectHandle> stack;
  QPDFObjectHandle trailer = qpdf.getTrailer();
  for (const char* root : {"/Root", "/Info", "/Encrypt"}) {
    if (trailer.hasKey(root)) stack.push_back(trailer.getKey(root));
  }
  while (!stack.empty()) {
    QPDFObjectHandle object = stack.back();
    stack.pop_back();
    // Only indirect objects are recorded. A failed insert means the object was already walked,
    // which also ends reference cycles. Direct objects are walked each time they are reached.
    if (object.isIndirect() && !marked.insert(object.getObjGen()).second) continue;
    if (object.isStream()) {
      stack.push_back(object.getDict());
    } else if (object.isDictionary()) {
      for (const auto& entry : object.ditems()) stack.push_back(entry.second);
    } else if (object.isArray()) {
      for (const QPDFObjectHandle& item : object.aitems()) stack.push_back(item);
    }
  }
  size_t deleted = 0;
  for (QPDFObjectHandle object : qpdf.getAllObjects()) {
    if (object.isNull() || marked.contains(object.getObjGen())) continue;  // null: already deleted
    // Object and cross-reference streams are file structure, rewritten by the writer anyway.
    if (object.isStream() &&
        (object.getDict().getKey("/Type").isNameAndEquals("/ObjStm") || object.getDict().getKey("/Type").isNameAndEquals("/XRef"))) {
      continue;
    }
    qpdf.replaceObject(object.getObjGen(), QPDFObjectHandle::newNull());
    ++deleted;
  }
  return deleted;
}

}  // namespace corvex::pdf
