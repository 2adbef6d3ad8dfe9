#pragma once

// The field boxes the user placed (`inputBoxes`), written as real form fields of the output: each
// box becomes an AcroForm field with one widget over the box's outer rectangle (radio boxes of
// one group become one radio field with a widget each), named after its type, output page and
// position (text_p2_134_260, made unique against every name already in the output), appended to
// the form's /Fields after the document's own fields. Captions of checkboxes and radio buttons
// and the "Sign here" text of signature boxes are drawn as page text. Appearances are generated
// when the document is saved (the fields are recorded in FieldWriting::written).

#include <map>
#include <set>
#include <string>

#include <qpdf/QPDFObjectHandle.hh>

#include "core/export/page_drawing.h"

namespace corvex::exporting {

// What the field writing of one export carries from page to page.
struct FieldWriting {
  // Fully qualified names of the fields in the output so far: the document's own after the pages
  // were arranged, then every name written.
  std::set<std::string> names{};
  // Radio fields created so far, by the group name of their boxes.
  std::map<std::string, QPDFObjectHandle> radioGroups{};
  // Fields written by this export.
  std::set<QPDFObjGen> written{};
};

// Writes the field boxes of the page's original page, in list order; a box that fails is
// skipped with the warning "Error creating field: <reason>".
void writeFormFields(PageDrawing& drawing, FieldWriting& writing);

}  // namespace corvex::exporting
