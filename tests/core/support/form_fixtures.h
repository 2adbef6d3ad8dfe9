#pragma once

// Form documents built in code, in the habits of the producers users bring: a form tool that
// writes every widget's appearance, and an office suite that writes NeedAppearances with empty
// appearance streams; with options for the damage and oddities real files carry (an empty or
// broken /Fields array, /T written as a name, an /XFA entry).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/pdf/pdf_document.h"

namespace corvex::testing {

struct FixtureField {
  std::string name{};  // partial name; "parent.child" makes a parent field with a kid
  // "text", "multiline", "password", "comb", "checkbox", "radio", "combo", "list", "signature",
  // "button"
  std::string type = "text";
  int page = 0;                                      // 0-based
  std::array<double, 4> rect{};                      // llx, lly, urx, ury (radio: the first button)
  std::string value{};                               // text, the selected option, "Yes"/"" for checkboxes, the radio's chosen export value
  std::vector<std::string> options{};                // choice options; radio: one export value per button
  std::vector<std::array<double, 4>> buttonRects{};  // radio: one rectangle per button (rect when empty)
  int maxLen = 0;                                    // comb: /MaxLen
  int quadding = 0;                                  // /Q
  double fontSize = 12;                              // in /DA ("/Helv 0 Tf" when 0)
  bool required = false;
  bool readOnly = false;
};

enum class FormProducer {
  WithAppearances,       // every widget has /AP (text shown in /Helv from /DR), no NeedAppearances
  NeedAppearancesEmpty,  // NeedAppearances true, text widgets' /AP /N empty streams
};

struct FormFixture {
  std::vector<FixtureField> fields{};
  FormProducer producer = FormProducer::WithAppearances;
  int pageCount = 1;                // Letter pages, each with one line of body text "Page N body"
  bool xfa = false;                 // adds an /XFA array (template + datasets streams) to /AcroForm
  bool emptyFieldList = false;      // /Fields [] although the widgets stay on the pages
  bool brokenFieldList = false;     // /Fields holds junk (a number, a null, a string) instead of the fields
  bool namesAsNameObjects = false;  // /T written as name objects (/T /first)
};

std::vector<uint8_t> buildFormPdf(const FormFixture& fixture);

// One field of every type on page 1, filled: "name" (text "Ada Lovelace", required), "address.city"
// and "address.zip" (a parent field with two kids: text "London", comb "12345" of /MaxLen 5),
// "notes" (multiline, two lines), "pin" (password "secret"), "agree" (checkbox, checked), "size"
// (radio S/M/L, M chosen), "color" (combo Red/Green/Blue, Green), "fruit" (list Apple/Pear, Pear,
// read-only), "sign" (signature), "send" (push button).
std::vector<FixtureField> fieldsOfEveryKind();

// The fixture opened as documents are opened for editing.
pdf::PdfDocument openFormPdf(const FormFixture& fixture);

// Saves the document and opens what was written. Throws std::runtime_error with qpdf's report
// when the written bytes fail `qpdf --check`.
pdf::PdfDocument saveAndReopen(pdf::PdfDocument& document);

}  // namespace corvex::testing
