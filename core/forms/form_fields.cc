/*
 * Reads the AcroForm field tree and repairs its field list. listFormFields walks /Fields depth
 * first under an XfaGuard, building dotted names from /T. It treats kids with /T as subfields and
 * the rest as widgets, and resolves /FT and /Ff through inheritedKey. Both the walk and every
 * /Parent climb stop on cycles and on depth beyond 64. normalizeFieldLikeStrings rewrites
 * name-typed /T, /DA and /V in place, and the walk and the widget climb both call it, so listing
 * edits those entries. repairFieldsFromWidgets replaces /Fields with the top-level ancestors of
 * the page widgets when the list has junk or differs from them.
 */
#include "core/forms/form_fields.h"

#include <exception>
#include <set>
#include <sstream>
#include <stdexcept>

namespace corvex::forms {
namespace {

// Parent chains longer than this are damage, not forms.
constexpr int MAX_FIELD_DEPTH = 64;

// Returns an uninitialized handle rather than a null object when there is no AcroForm dictionary,
// so callers test isInitialized().
QPDFObjectHandle acroFormOf(QPDF& pdf) {
  QPDFObjectHandle acroForm = pdf.getRoot().getKey("/AcroForm");
  return acroForm.isDictionary() ? acroForm : QPDFObjectHandle();
}

// A /Parent link that names a field object (direct parents have no identity to climb to).
std::optional<QPDFObjectHandle> indirectParent(QPDFObjectHandle dictionary) {
  QPDFObjectHandle parent = dictionary.getKey("/Parent");
  if (parent.isDictionary() && parent.isIndirect()) return parent;
  return std::nullopt;
}

// Strips the leading slash, e.g. the name /Street becomes "Street".
std::string nameText(QPDFObjectHandle name) { return name.getName().substr(1); }

// The pushbutton bit is tested before the radio bit, so a /Btn carrying both is a Button; an
// unknown /FT yields nothing and drops the node.
std::optional<FieldKind> kindOf(const std::string& fieldType, int flags) {
  if (fieldType == "/Tx") return FieldKind::Text;
  if (fieldType == "/Btn") {
    if (flags & FLAG_PUSHBUTTON) return FieldKind::Button;
    if (flags & FLAG_RADIO) return FieldKind::RadioGroup;
    return FieldKind::Checkbox;
  }
  if (fieldType == "/Ch") return (flags & FLAG_COMBO) ? FieldKind::Dropdown : FieldKind::OptionList;
  if (fieldType == "/Sig") return FieldKind::Signature;
  return std::nullopt;
}

// One Walk spans the whole /Fields array, so an indirect node reachable from two entries is listed
// only once.
struct Walk {
  std::set<QPDFObjGen> seen{};
  std::vector<FormField> fields{};
};

void walkField(Walk& walk, QPDFObjectHandle node, const std::string& prefix, int depth) {
  // The depth check runs before anything else; the exception is caught in listFormFields and
  // becomes the listing's error.
  if (depth > MAX_FIELD_DEPTH) throw std::runtime_error("fields are nested more than 64 levels deep.");
  if (!node.isDictionary()) return;
  // Only indirect nodes can be recognised as revisits; direct dictionaries are walked each time
  // they appear.
  if (node.isIndirect() && !walk.seen.insert(node.getObjGen()).second) return;
  normalizeFieldLikeStrings(node);
  std::string name = prefix;
  QPDFObjectHandle partial = node.getKey("/T");
  // Partial names join with dots: prefix "address" and /T "city" give "address.city"; a node
  // without /T keeps its parent's name.
  if (partial.isString()) name = prefix.empty() ? partial.getUTF8Value() : prefix + "." + partial.getUTF8Value();

  std::vector<QPDFObjectHandle> fieldKids, widgetKids;
  QPDFObjectHandle kids = node.getKey("/Kids");
  if (kids.isArray()) {
    for (QPDFObjectHandle kid : kids.aitems()) {
      if (!kid.isDictionary()) continue;
      normalizeFieldLikeStrings(kid);
      (kid.hasKey("/T") ? fieldKids : widgetKids).push_back(kid);
    }
  }
  // Once any kid is a subfield the node is non-terminal, and its /T-less kids are not listed as
  // widgets anywhere.
  if (!fieldKids.empty()) {
    for (const QPDFObjectHandle& kid : fieldKids) walkField(walk, kid, name, depth + 1);
    return;
  }
  QPDFObjectHandle fieldType = inheritedKey(node, "/FT");
  QPDFObjectHandle flags = inheritedKey(node, "/Ff");
  int flagBits = flags.isInteger() ? flags.getIntValueAsInt() : 0;
  std::optional<FieldKind> kind = fieldType.isName() ? kindOf(fieldType.getName(), flagBits) : std::nullopt;
  // The name is empty only when no node on the path had a /T.
  if (!kind || name.empty()) return;  // a node without type or name holds no value
  FormField field{.name = name, .kind = *kind, .object = node, .flags = flagBits};
  // With no widget kids the field dictionary doubles as its own widget.
  field.widgets = widgetKids.empty() ? std::vector<QPDFObjectHandle>{node} : widgetKids;
  walk.fields.push_back(std::move(field));
}

// Formats object references for the repair log, e.g. "12 0 R, 15 0 R".
std::string references(const std::vector<QPDFObjectHandle>& fields) {
  std::string text;
  for (QPDFObjectHandle field : fields) text += (text.empty() ? "" : ", ") + field.getObjGen().unparse(' ') + " R";
  return text;
}

}  // namespace

std::string_view kindName(FieldKind kind) {
  switch (kind) {
    case FieldKind::Text:
      return "text";
    case FieldKind::Checkbox:
      return "checkbox";
    case FieldKind::RadioGroup:
      return "radiogroup";
    case FieldKind::Dropdown:
      return "dropdown";
    case FieldKind::OptionList:
      return "optionlist";
    case FieldKind::Signature:
      return "signature";
    case FieldKind::Button:
      return "button";
  }
  // Reached only for a value outside the enumerators.
  return "text";
}

// Captures the AcroForm dictionary as well as /XFA, so the destructor can restore the form if it
// is removed meanwhile.
XfaGuard::XfaGuard(QPDF& pdf) : pdf_(pdf) {
  acroForm_ = acroFormOf(pdf);
  if (acroForm_.isInitialized() && acroForm_.hasKey("/XFA")) xfa_ = acroForm_.getKey("/XFA");
}

XfaGuard::~XfaGuard() {
  if (!xfa_.isInitialized()) return;
  try {
    QPDFObjectHandle root = pdf_.getRoot();
    QPDFObjectHandle acroForm = root.getKey("/AcroForm");
    if (!acroForm.isDictionary()) {
      root.replaceKey("/AcroForm", acroForm_);
      acroForm = acroForm_;
    }
    // /XFA is only added back when missing; a different /XFA put there meanwhile is left as it is.
    if (!acroForm.hasKey("/XFA")) acroForm.replaceKey("/XFA", xfa_);
  } catch (const std::exception&) {
    // A destructor cannot report; the document is already beyond use when this fails.
  }
}

QPDFObjectHandle inheritedKey(QPDFObjectHandle dictionary, const std::string& key) {
  std::set<QPDFObjGen> visited;
  QPDFObjectHandle current = dictionary;
  // The climb ends at a non-dictionary, a direct or missing parent, a revisited parent, or after
  // 65 dictionaries; e.g. a widget without /FT whose parent has /FT /Tx yields /Tx.
  for (int depth = 0; current.isDictionary() && depth <= MAX_FIELD_DEPTH; ++depth) {
    if (current.hasKey(key)) return current.getKey(key);
    std::optional<QPDFObjectHandle> parent = indirectParent(current);
    if (!parent || !visited.insert(parent->getObjGen()).second) break;
    current = *parent;
  }
  return QPDFObjectHandle::newNull();
}

bool hasXfa(QPDF& pdf) {
  QPDFObjectHandle acroForm = acroFormOf(pdf);
  return acroForm.isInitialized() && acroForm.hasKey("/XFA");
}

int countWidgets(QPDF& pdf) {
  int count = 0;
  for (QPDFObjectHandle page : pdf.getAllPages()) {
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray()) continue;
    for (QPDFObjectHandle annot : annots.aitems()) {
      if (annot.isDictionary() && annot.getKey("/Subtype").isNameAndEquals("/Widget")) ++count;
    }
  }
  return count;
}

FieldListing listFormFields(QPDF& pdf) {
  FieldListing listing;
  // Constructed outside the try so the /XFA entry is restored also after a caught failure.
  XfaGuard guard(pdf);
  try {
    listing.hasXfa = hasXfa(pdf);
    QPDFObjectHandle acroForm = acroFormOf(pdf);
    if (!acroForm.isInitialized()) return listing;
    QPDFObjectHandle fields = acroForm.getKey("/Fields");
    if (!fields.isArray()) return listing;
    Walk walk;
    for (QPDFObjectHandle entry : fields.aitems()) walkField(walk, entry, "", 0);
    listing.fields = std::move(walk.fields);
  } catch (const std::exception& error) {
    // Fields found before the failure are dropped, so an error always comes with an empty list.
    listing.fields.clear();
    listing.error = std::string("The form's fields could not be listed: ") + error.what();
  }
  return listing;
}

// Linear search returning the first match when two fields share a name.
FormField* findField(FieldListing& listing, std::string_view name) {
  for (FormField& field : listing.fields) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

int normalizeFieldLikeStrings(QPDFObjectHandle dictionary) {
  if (!dictionary.isDictionary()) return 0;
  int changed = 0;
  QPDFObjectHandle partial = dictionary.getKey("/T");
  if (partial.isName()) {
    dictionary.replaceKey("/T", QPDFObjectHandle::newUnicodeString(nameText(partial)));
    ++changed;
  }
  QPDFObjectHandle appearance = dictionary.getKey("/DA");
  if (appearance.isName()) {
    dictionary.replaceKey("/DA", QPDFObjectHandle::newString(nameText(appearance)));
    ++changed;
  }
  QPDFObjectHandle value = dictionary.getKey("/V");
  // /V is only rewritten when the inherited type is /Tx, so a name-valued checkbox or radio state
  // stays a name.
  if (value.isName() && inheritedKey(dictionary, "/FT").isNameAndEquals("/Tx")) {
    dictionary.replaceKey("/V", QPDFObjectHandle::newUnicodeString(nameText(value)));
    ++changed;
  }
  return changed;
}

std::optional<QPDFObjectHandle> topLevelFieldOfWidget(QPDFObjectHandle widget) {
  if (!widget.isDictionary()) return std::nullopt;
  normalizeFieldLikeStrings(widget);
  QPDFObjectHandle current;
  // A widget with an indirect parent climbs from that parent; a merged field-widget (indirect,
  // with /FT) starts from itself; anything else belongs to no field.
  if (std::optional<QPDFObjectHandle> parent = indirectParent(widget)) {
    current = *parent;
  } else if (widget.hasKey("/FT") && widget.isIndirect()) {
    current = widget;
  } else {
    return std::nullopt;
  }
  // The start is marked visited so a /Parent loop ends on the last new node instead of cycling.
  std::set<QPDFObjGen> visited{current.getObjGen()};
  normalizeFieldLikeStrings(current);
  while (std::optional<QPDFObjectHandle> parent = indirectParent(current)) {
    if (!visited.insert(parent->getObjGen()).second) break;
    current = *parent;
    normalizeFieldLikeStrings(current);
  }
  return current;
}

RepairResult repairFieldsFromWidgets(QPDF& pdf, std::string_view label, std::vector<std::string>& log) {
  RepairResult result;
  XfaGuard guard(pdf);
  FieldListing before = listFormFields(pdf);
  // A failed listing is logged but repair still goes ahead, since a damaged /Fields is exactly
  // what it rebuilds.
  if (before.error) {
    log.push_back("[PDF-FORM-REPAIR] " + std::string(label) + ": pdf-lib could not initialize the form cache before widget repair.");
  }
  QPDFObjectHandle acroForm = acroFormOf(pdf);
  if (!acroForm.isInitialized()) return result;
  // A missing or non-array /Fields becomes an empty array so the scan below has something to read.
  if (!acroForm.getKey("/Fields").isArray()) acroForm.replaceKey("/Fields", QPDFObjectHandle::newArray());

  std::vector<QPDFObjectHandle> existing;
  std::set<QPDFObjGen> existingSet;
  for (QPDFObjectHandle entry : acroForm.getKey("/Fields").aitems()) {
    bool valid = false;
    try {
      // An entry must be an indirect dictionary; repeats of a valid entry are ignored without
      // being counted as invalid.
      valid = entry.isIndirect() && entry.isDictionary();
    } catch (const std::exception&) {
      valid = false;  // an entry that cannot even be read is as good as junk
    }
    if (!valid) {
      ++result.invalidEntryCount;
    } else if (existingSet.insert(entry.getObjGen()).second) {
      existing.push_back(entry);
    }
  }
  result.existingFieldCount = static_cast<int>(existing.size());

  std::vector<QPDFObjectHandle> recovered;
  std::set<QPDFObjGen> recoveredSet;
  for (QPDFObjectHandle page : pdf.getAllPages()) {
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray()) continue;
    for (QPDFObjectHandle annot : annots.aitems()) {
      if (!annot.isDictionary() || !annot.getKey("/Subtype").isNameAndEquals("/Widget")) continue;
      std::optional<QPDFObjectHandle> field = topLevelFieldOfWidget(annot);
      if (field && recoveredSet.insert(field->getObjGen()).second) recovered.push_back(*field);
    }
  }

  // Fields recovered from widgets win; the existing valid entries are used only when no widget
  // leads to a field.
  const std::vector<QPDFObjectHandle>& chosen = recovered.empty() ? existing : recovered;
  const std::set<QPDFObjGen>& chosenSet = recovered.empty() ? existingSet : recoveredSet;
  // Nothing is written when there were no invalid entries and the chosen set equals the existing
  // one (order ignored), or when there is nothing to write; e.g. /Fields holding one null among
  // fields that match the widgets still triggers a rebuild.
  if ((result.invalidEntryCount == 0 && existingSet == chosenSet) || chosen.empty()) return result;

  QPDFObjectHandle fields = QPDFObjectHandle::newArray();
  for (const QPDFObjectHandle& field : chosen) fields.appendItem(field);
  acroForm.replaceKey("/Fields", fields);
  result.repaired = true;
  // This is the size of the chosen list, which may be the existing fields rather than recovered
  // ones.
  result.recoveredFieldCount = static_cast<int>(chosen.size());
  std::ostringstream line;
  line << "[PDF-FORM-REPAIR] " << label
       << ": rebuilt AcroForm Fields from widget annotations (invalid entries: " << result.invalidEntryCount
       << ", existing fields: " << result.existingFieldCount << ", recovered fields: " << result.recoveredFieldCount
       << "; fields: " << references(chosen) << ")";
  log.push_back(line.str());
  return result;
}

}  // namespace corvex::forms
