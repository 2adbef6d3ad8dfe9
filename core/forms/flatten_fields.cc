/*
 * Turns form fields into fixed page content. flattenFormFields lists the fields, first rebuilding
 * /Fields from the widgets when the list is empty but widgets exist. It then regenerates every
 * field's appearance and runs flattenPage on each page. flattenPage registers each widget's normal
 * appearance as a uniquely named XObject in the page's own resources, appends the drawing
 * operators after the original content wrapped in q … Q, and removes the widgets from /Annots.
 * Last, the form is emptied when it carries /XFA and removed otherwise.
 */
#include "core/forms/flatten_fields.h"

#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include "core/util/error.h"

namespace corvex::forms {
namespace {

// Turns a listing failure into a corvex::Error, so flattening stops before any page or field is
// touched.
FieldListing listOrThrow(QPDF& pdf) {
  auto listing = listFormFields(pdf);
  if (listing.error) throw Error(*listing.error);
  return listing;
}

bool isWidget(QPDFObjectHandle annotation) { return annotation.isDictionary() && annotation.getKey("/Subtype").isNameAndEquals("/Widget"); }

// An absent or non-numeric /Rotate counts as 0; the value goes to the appearance placement so each
// widget is drawn for the page's orientation.
int pageRotation(QPDFPageObjectHelper& page) {
  auto rotate = page.getAttribute("/Rotate", false);
  return rotate.isNumber() ? static_cast<int>(rotate.getNumericValue()) : 0;
}

// The page's own /XObject dictionary (a copy when it was shared), to name appearances in.
QPDFObjectHandle ownXObjects(QPDFPageObjectHelper& page) {
  // The true argument asks qpdf for a page-local copy when the resources are shared, so the names
  // added below reach no other page.
  auto resources = page.getAttribute("/Resources", true);
  if (!resources.isDictionary()) {
    resources = QPDFObjectHandle::newDictionary();
    page.getObjectHandle().replaceKey("/Resources", resources);
  }
  auto xobjects = resources.getKey("/XObject");
  // Copying even an unshared /XObject dictionary and putting the copy back means the /FxN entries
  // land only in this page's dictionary.
  xobjects = xobjects.isDictionary() ? xobjects.shallowCopy() : QPDFObjectHandle::newDictionary();
  resources.replaceKey("/XObject", xobjects);
  return xobjects;
}

// Draws the page's widgets' appearances into its content and takes the widgets off the page;
// the number of widgets taken off.
int flattenPage(QPDF& pdf, QPDFPageObjectHelper& page) {
  auto pageObject = page.getObjectHandle();
  auto annots = pageObject.getKey("/Annots");
  if (!annots.isArray()) return 0;
  std::vector<QPDFObjectHandle> kept;
  std::string content;
  QPDFObjectHandle xobjects;
  int widgets = 0;
  // Counter for XObject names; the loop below takes the first unused one, e.g. with /Fx1 already
  // present the first appearance becomes /Fx2.
  int next = 1;
  const int rotation = pageRotation(page);
  for (auto& annotation : annots.aitems()) {
    if (!isWidget(annotation)) {
      kept.push_back(annotation);
      continue;
    }
    ++widgets;
    QPDFAnnotationObjectHelper helper(annotation);
    auto appearance = helper.getAppearanceStream("/N");
    // A widget without a normal appearance still counts and is still removed from /Annots, but
    // draws nothing.
    if (!appearance.isStream()) continue;
    // Resources are only copied or created once some widget actually has an appearance to place.
    if (!xobjects.isInitialized()) xobjects = ownXObjects(page);
    std::string name;
    do name = "/Fx" + std::to_string(next++);
    while (xobjects.hasKey(name));
    // Hidden widgets are not shown by readers, so they leave nothing on the page.
    const auto operators = helper.getPageContentForAppearance(name, rotation);
    if (operators.empty()) continue;
    xobjects.replaceKey(name, appearance);
    content += operators;
  }
  // A page whose annotations are all non-widgets keeps its /Annots array untouched.
  if (widgets == 0) return 0;
  if (kept.empty()) {
    pageObject.removeKey("/Annots");
  } else {
    pageObject.replaceKey("/Annots", QPDFObjectHandle::newArray(kept));
  }
  if (!content.empty()) {
    // The page's own content is closed in q … Q so that a state it leaves changed cannot move the
    // fields drawn after it.
    page.addPageContents(QPDFObjectHandle::newStream(&pdf, "q\n"), true);
    // The q goes before the existing content and the Q after it, followed by the widgets'
    // operators, so those operators start from the default graphics state.
    page.addPageContents(QPDFObjectHandle::newStream(&pdf, "\nQ\n" + content), false);
  }
  return widgets;
}

}  // namespace

FlattenSummary flattenFormFields(QPDF& pdf, AppearanceFonts& fonts) {
  FlattenSummary summary;
  auto listing = listOrThrow(pdf);
  // Counted before any repair, so the later check sees whether widgets existed at all.
  const int widgets = countWidgets(pdf);
  if (listing.fields.empty() && widgets > 0) {
    const auto repair = repairFieldsFromWidgets(pdf, "flatten preflight", summary.log);
    if (repair.repaired) {
      summary.warnings.push_back("Recovered " + std::to_string(repair.recoveredFieldCount) +
                                 " top-level AcroForm field entries from widget annotations before flattening.");
      listing = listOrThrow(pdf);
    }
  }
  if (listing.fields.empty()) {
    if (widgets > 0) throw Error(std::string(NO_USABLE_FIELDS_MESSAGE));
    summary.warnings.emplace_back(NOTHING_TO_FLATTEN_WARNING);
    return summary;
  }

  // Appearances are regenerated before drawing so the page content shows the current values, not
  // stale streams.
  auto outcome = regenerateFieldAppearances(pdf, fonts, listing.fields);
  summary.warnings.insert(summary.warnings.end(), outcome.warnings.begin(), outcome.warnings.end());
  // This counts terminal fields from the listing; widgetCount below counts the widgets actually
  // taken off pages.
  summary.flattenedFieldCount = static_cast<int>(listing.fields.size());
  for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) summary.widgetCount += flattenPage(pdf, page);

  auto root = pdf.getRoot();
  auto acroForm = root.getKey("/AcroForm");
  // With XFA the AcroForm dictionary stays, with an empty /Fields, so /XFA survives;
  // /NeedAppearances goes because no field is left to regenerate.
  if (acroForm.isDictionary() && acroForm.hasKey("/XFA")) {
    acroForm.replaceKey("/Fields", QPDFObjectHandle::newArray());
    acroForm.removeKey("/NeedAppearances");
  } else {
    root.removeKey("/AcroForm");
  }
  return summary;
}

}  // namespace corvex::forms
