#include "core/engine/optimize/object_metadata.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <set>
#include <vector>

namespace corvex::engine::optimize {
namespace {

// The dictionary an indirect object carries: its own, or its stream's.
QPDFObjectHandle objectDictionary(QPDFObjectHandle object) {
  if (object.isStream()) return object.getDict();
  if (object.isDictionary()) return object;
  return QPDFObjectHandle::newNull();
}

// Metadata entries of dictionaries nested directly inside a kept object still count as users of
// the stream they name (the walk stops at references, which are objects of their own).
void collectNestedMetadata(QPDFObjectHandle value, std::set<QPDFObjGen>& kept) {
  std::vector<QPDFObjectHandle> stack{value};
  while (!stack.empty()) {
    QPDFObjectHandle item = stack.back();
    stack.pop_back();
    if (item.isDictionary()) {
      for (const auto& [key, child] : item.ditems()) {
        if (child.isIndirect()) {
          if (key == "/Metadata") kept.insert(child.getObjGen());
        } else {
          stack.push_back(child);
        }
      }
    } else if (item.isArray()) {
      for (const QPDFObjectHandle& child : item.aitems()) {
        if (!child.isIndirect()) stack.push_back(child);
      }
    }
  }
}

}  // namespace

size_t stripObjectMetadata(QPDF& qpdf) {
  std::set<QPDFObjGen> removed;
  std::set<QPDFObjGen> kept;
  size_t count = 0;
  for (QPDFObjectHandle object : qpdf.getAllObjects()) {
    if (object.isArray()) collectNestedMetadata(object, kept);
    QPDFObjectHandle dict = objectDictionary(object);
    if (!dict.isDictionary()) continue;
    if (dict.hasKey("/Metadata")) {
      QPDFObjectHandle metadata = dict.getKey("/Metadata");
      if (dict.getKey("/Type").isNameAndEquals("/Catalog")) {
        if (metadata.isIndirect()) kept.insert(metadata.getObjGen());
      } else {
        if (metadata.isIndirect()) removed.insert(metadata.getObjGen());
        dict.removeKey("/Metadata");
        ++count;
      }
    }
    for (const auto& entry : dict.ditems()) {
      if (!entry.second.isIndirect()) collectNestedMetadata(entry.second, kept);
    }
  }
  for (const QPDFObjGen& og : removed) {
    if (!kept.contains(og)) qpdf.replaceObject(og, QPDFObjectHandle::newNull());
  }
  return count;
}

}  // namespace corvex::engine::optimize
