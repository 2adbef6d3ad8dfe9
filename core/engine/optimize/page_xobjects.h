#pragma once

// Names the optimizer adds to pages' XObject dictionaries (shared forms, page rasters).

#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <string>
#include <string_view>
#include <vector>

namespace corvex::engine::optimize {

// The XObject dictionary the page draws with, found through inherited Resources; null when none.
inline QPDFObjectHandle effectivePageXObjects(QPDFObjectHandle page) {
  auto resources = QPDFPageObjectHelper(page).getAttribute("/Resources", false);
  if (!resources.isDictionary()) return QPDFObjectHandle::newNull();
  auto xObjects = resources.getKey("/XObject");
  return xObjects.isDictionary() ? xObjects : QPDFObjectHandle::newNull();
}

// The page's XObject dictionary, ready for a new name. Resources inherited from the page tree are
// copied onto the page first, so the page keeps everything it drew with; missing dictionaries are
// created.
inline QPDFObjectHandle pageXObjectsForAdding(QPDFObjectHandle page) {
  auto resources = page.getKey("/Resources");
  if (!resources.isDictionary()) {
    auto inherited = QPDFPageObjectHelper(page).getAttribute("/Resources", false);
    resources = inherited.isDictionary() ? inherited.shallowCopy() : QPDFObjectHandle::newDictionary();
    page.replaceKey("/Resources", resources);
  }
  auto xObjects = resources.getKey("/XObject");
  if (!xObjects.isDictionary()) {
    xObjects = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xObjects);
  }
  return xObjects;
}

// `prefix` followed by the first number from 1 that none of the pages' XObject dictionaries uses
// (without the slash).
inline std::string firstFreeXObjectName(const std::vector<QPDFObjectHandle>& pages, std::string_view prefix) {
  for (int n = 1;; ++n) {
    std::string name = std::string(prefix) + std::to_string(n);
    bool used = false;
    for (const auto& page : pages) {
      auto xObjects = effectivePageXObjects(page);
      if (xObjects.isDictionary() && xObjects.hasKey("/" + name)) used = true;
    }
    if (!used) return name;
  }
}

}  // namespace corvex::engine::optimize
