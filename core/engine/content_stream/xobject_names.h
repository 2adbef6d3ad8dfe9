#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <string>

namespace corvex::engine {

// Deletes `name` (with slash, "/Im1") from the XObject resource dictionary when no content that
// uses this very dictionary draws it: page contents (Resources found through at most 64 Parent
// levels), Type3 glyph procedures, and Form, Pattern and tiling-pattern streams. A user that
// cannot be decoded counts as drawing it. Returns true when the name was removed.
bool removeUnusedXObjectName(QPDF& qpdf, QPDFObjectHandle xObjectDict, const std::string& name);

}  // namespace corvex::engine
