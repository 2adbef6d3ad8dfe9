#pragma once

// The document's own interactive form (AcroForm): its fields by fully qualified name and kind,
// the widgets that show them, the XFA marker, and the repair that rebuilds a damaged field list
// from the widgets on the pages. Reading never changes the document; in particular the
// AcroForm's /XFA entry is kept exactly as it was (also when a listing fails).

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvex::forms {

// Field kinds as the form model names them; the JSON name is kindName().
enum class FieldKind { Text, Checkbox, RadioGroup, Dropdown, OptionList, Signature, Button };

// "text", "checkbox", "radiogroup", "dropdown", "optionlist", "signature", "button".
std::string_view kindName(FieldKind kind);

// Field flags (/Ff bits) the form code reads.
inline constexpr int FLAG_READ_ONLY = 1 << 0;
inline constexpr int FLAG_REQUIRED = 1 << 1;
inline constexpr int FLAG_MULTILINE = 1 << 12;
inline constexpr int FLAG_PASSWORD = 1 << 13;
inline constexpr int FLAG_NO_TOGGLE_TO_OFF = 1 << 14;
inline constexpr int FLAG_RADIO = 1 << 15;
inline constexpr int FLAG_PUSHBUTTON = 1 << 16;
inline constexpr int FLAG_COMBO = 1 << 17;
inline constexpr int FLAG_EDIT = 1 << 18;
inline constexpr int FLAG_MULTI_SELECT = 1 << 21;
inline constexpr int FLAG_COMB = 1 << 24;

// One terminal field (a field with a value; its kids, if any, are widgets).
struct FormField {
  std::string name{};  // fully qualified ("address.city"), UTF-8
  FieldKind kind = FieldKind::Text;
  QPDFObjectHandle object{};                // the terminal field dictionary
  std::vector<QPDFObjectHandle> widgets{};  // its widget annotations (the field itself when merged)
  int flags = 0;                            // /Ff, inherited
};

struct FieldListing {
  std::vector<FormField> fields{};     // in /Fields order, depth first
  std::optional<std::string> error{};  // the form could not be enumerated (why)
  bool hasXfa = false;
};

// Keeps the AcroForm's /XFA entry for the guard's lifetime: whatever happens meanwhile (also an
// exception), the entry is put back on the document's AcroForm when the guard ends.
class XfaGuard {
 public:
  explicit XfaGuard(QPDF& pdf);
  ~XfaGuard();
  XfaGuard(const XfaGuard&) = delete;
  XfaGuard& operator=(const XfaGuard&) = delete;

 private:
  QPDF& pdf_;
  QPDFObjectHandle acroForm_{};
  QPDFObjectHandle xfa_{};
};

// The value of `key` on the field dictionary or the nearest ancestor that has it (climbing
// /Parent with a cycle guard); a null object when none has it.
QPDFObjectHandle inheritedKey(QPDFObjectHandle dictionary, const std::string& key);

// Whether the AcroForm dictionary has an /XFA entry.
bool hasXfa(QPDF& pdf);
// /Widget annotations on all pages.
int countWidgets(QPDF& pdf);

// Lists the fields (never throws: a failure is `error`, with no fields). Normalises field-like
// strings on the way (normalizeFieldLikeStrings), as the listing needs them as strings.
FieldListing listFormFields(QPDF& pdf);

// The field of that fully qualified name in a listing, or null.
FormField* findField(FieldListing& listing, std::string_view name);

// /T stored as a name becomes a hex string of the same text; /DA as a name becomes a literal
// string; /V of a text field (/FT /Tx) stored as a name becomes a hex string. Returns how many
// entries changed.
int normalizeFieldLikeStrings(QPDFObjectHandle dictionary);

// The top-level field a widget belongs to (climbing /Parent with a cycle guard), or nothing when
// the widget is no field's (no /Parent and no /FT).
std::optional<QPDFObjectHandle> topLevelFieldOfWidget(QPDFObjectHandle widget);

struct RepairResult {
  bool repaired = false;
  int invalidEntryCount = 0;
  int existingFieldCount = 0;
  int recoveredFieldCount = 0;
};

// Rebuilds /Fields from the widgets of the pages ("[PDF-FORM-REPAIR] <label>: rebuilt AcroForm
// Fields from widget annotations" with the counts goes to `log`). Keeps /XFA.
RepairResult repairFieldsFromWidgets(QPDF& pdf, std::string_view label, std::vector<std::string>& log);

}  // namespace corvex::forms
