/*
 * Builds small PDF form documents in memory with qpdf for tests, following a FormFixture that
 * lists fields and the habits of the producer. buildFormPdf first makes the pages, then passes
 * each FixtureField to addField. addField makes a widget, or a radio field with widget kids, and
 * hangs it under /Fields or under a dotted-name parent through attachToParents. It then sets the
 * field's type, flags, /DA and value, and draws its appearance streams. One Builder holds the
 * shared state for a build: the two fonts, the page list, the growing /Fields array and the
 * parents already made, so fields that share a prefix reuse one parent. Builder::pages must be
 * filled before any field is added.
 */
#include "tests/core/support/form_fixtures.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QUtil.hh>

#include <map>
#include <sstream>
#include <stdexcept>

#include "tests/core/support/pdf_fixtures.h"

namespace corvex::testing {
namespace {

// Field flag bits for /Ff, as the PDF standard numbers them: standard bit n is 1 << (n - 1), so
// COMB is bit 25.
constexpr int READ_ONLY = 1 << 0;
constexpr int REQUIRED = 1 << 1;
constexpr int MULTILINE = 1 << 12;
constexpr int PASSWORD = 1 << 13;
constexpr int NO_TOGGLE_TO_OFF = 1 << 14;
constexpr int RADIO = 1 << 15;
constexpr int PUSHBUTTON = 1 << 16;
constexpr int COMBO = 1 << 17;
constexpr int COMB = 1 << 24;

// Shared state for one buildFormPdf call. fixture and pdf are references, so a Builder must not
// outlive them. fields becomes the top-level /Fields array.
struct Builder {
  const FormFixture& fixture;
  QPDF& pdf;
  QPDFObjectHandle helv;
  QPDFObjectHandle zadb;
  std::vector<QPDFObjectHandle> pages{};
  QPDFObjectHandle fields = QPDFObjectHandle::newArray();
  std::map<std::string, QPDFObjectHandle> parents{};  // qualified name of a non-terminal field → its dictionary
};

// Default stream formatting with no trailing zeros: 612 gives "612" and 2.5 gives "2.5".
std::string number(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// A PDF literal string holding `text` in WinAnsi.
std::string literal(const std::string& text) {
  std::string out = "(";
  // Characters that WinAnsi cannot hold become '?'. Parentheses and backslashes are escaped so the
  // literal stays balanced, and every other byte passes through raw.
  for (char c : QUtil::utf8_to_win_ansi(text, '?')) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

QPDFObjectHandle nameOrString(const FormFixture& fixture, const std::string& text) {
  // With namesAsNameObjects, "city" becomes the name /city; otherwise the text goes in as a
  // Unicode string.
  if (fixture.namesAsNameObjects) return QPDFObjectHandle::newName("/" + text);
  return QPDFObjectHandle::newUnicodeString(text);
}

// Any type not listed, including "text", "multiline", "password" and "comb", falls through to /Tx.
std::string fieldType(const std::string& type) {
  if (type == "checkbox" || type == "radio" || type == "button") return "/Btn";
  if (type == "combo" || type == "list") return "/Ch";
  if (type == "signature") return "/Sig";
  return "/Tx";
}

// Returns 0 when no flag applies, and addField then leaves out /Ff. A required radio gives 2 |
// 16384 | 32768 = 49154.
int fieldFlags(const FixtureField& field) {
  int flags = 0;
  if (field.readOnly) flags |= READ_ONLY;
  if (field.required) flags |= REQUIRED;
  if (field.type == "multiline") flags |= MULTILINE;
  if (field.type == "password") flags |= PASSWORD;
  if (field.type == "comb") flags |= COMB;
  if (field.type == "radio") flags |= RADIO | NO_TOGGLE_TO_OFF;
  if (field.type == "button") flags |= PUSHBUTTON;
  if (field.type == "combo") flags |= COMBO;
  return flags;
}

// fontSize 12 gives "/Helv 12 Tf 0 g". fontSize 0 is written as-is, and in /DA it asks for
// automatic sizing.
std::string defaultAppearance(const FixtureField& field, const char* font = "/Helv") {
  return std::string(font) + " " + number(field.fontSize) + " Tf 0 g";
}

// Background and border of a widget of that size, as the /MK asks for.
std::string frame(double width, double height) {
  // Fills the whole box white, then strokes a 1-point black border inset by half a point so the
  // line stays inside the BBox. For a 228 by 20 box the border is "0.5 0.5 227 19 re".
  return "1 g 0 0 " + number(width) + " " + number(height) + " re f 0 G 1 w 0.5 0.5 " + number(width - 1) + " " + number(height - 1) +
         " re S\n";
}

QPDFObjectHandle appearanceStream(Builder& builder, double width, double height, const std::string& content,
                                  const QPDFObjectHandle& font = QPDFObjectHandle(), const char* fontName = "/Helv") {
  // A form XObject whose BBox equals the widget's size. /Resources is always set, even when empty,
  // and gets a /Font entry under fontName only when a font is passed.
  QPDFObjectHandle stream = builder.pdf.newStream(content);
  QPDFObjectHandle dict = stream.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  dict.replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 " + number(width) + " " + number(height) + "]"));
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  if (font.isInitialized()) {
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey(fontName, font);
    resources.replaceKey("/Font", fonts);
  }
  dict.replaceKey("/Resources", resources);
  return stream;
}

// The text a form tool shows for the field: lines of text, masked passwords, comb cells, the
// options of a list.
std::string textAppearance(const FixtureField& field, double width, double height) {
  // Drawing needs a concrete size, so an automatic size of 0 is drawn at 12.
  double size = field.fontSize > 0 ? field.fontSize : 12;
  std::string content = frame(width, height) + "/Tx BMC\nq BT /Helv " + number(size) + " Tf 0 g\n";
  std::vector<std::string> lines;
  if (field.type == "list") {
    // A list shows all of its options, one per line, not just the selected value.
    lines = field.options;
  } else if (field.type == "multiline") {
    std::string line;
    std::istringstream in(field.value);
    while (std::getline(in, line)) lines.push_back(line);
  } else if (field.type == "password") {
    lines.push_back(std::string(field.value.size(), '*'));
  } else {
    lines.push_back(field.value);
  }
  // Comb fields get one glyph per cell. Width 228 and maxLen 5 give cells of 45.6, so the
  // characters start at x = 15.2, 60.8, and so on. When maxLen is 0, the field falls to the line
  // path below.
  if (field.type == "comb" && field.maxLen > 0) {
    double cell = width / field.maxLen;
    for (size_t i = 0; i < field.value.size(); ++i) {
      content += "1 0 0 1 " + number(cell * static_cast<double>(i) + cell / 3) + " " + number((height - size) / 2 + 2) + " Tm " +
                 literal(field.value.substr(i, 1)) + " Tj\n";
    }
  } else {
    // Multiline fields and lists start near the top and step down 1.15 times the size per line: a
    // box 80 high at size 12 gives y = 66, then 52.2. Other fields are centred: a box 20 high
    // gives (20 - 12) / 2 + 2 = 6.
    double y = (field.type == "multiline" || field.type == "list") ? height - size - 2 : (height - size) / 2 + 2;
    for (const std::string& line : lines) {
      content += "1 0 0 1 2 " + number(y) + " Tm " + literal(line) + " Tj\n";
      y -= size * 1.15;
    }
  }
  // Closes the text object, the q and the /Tx marked-content block opened above.
  return content + "ET Q\nEMC\n";
}

QPDFObjectHandle newWidget(Builder& builder, const FixtureField& field, const std::array<double, 4>& rect) {
  // Indirect widget annotation. /F 4 sets the Print flag, and /MK and /BS match the frame that
  // frame() draws. The widget is linked both ways with its page: /P points to the page, and the
  // page's /Annots lists the widget.
  QPDFObjectHandle widget = builder.pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
  widget.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
  widget.replaceKey("/Subtype", QPDFObjectHandle::newName("/Widget"));
  widget.replaceKey("/Rect", QPDFObjectHandle::parse("[" + number(rect[0]) + " " + number(rect[1]) + " " + number(rect[2]) + " " +
                                                     number(rect[3]) + "]"));
  widget.replaceKey("/F", QPDFObjectHandle::newInteger(4));
  widget.replaceKey("/MK", QPDFObjectHandle::parse("<< /BC [0 0 0] /BG [1 1 1] >>"));
  widget.replaceKey("/BS", QPDFObjectHandle::parse("<< /W 1 /S /S >>"));
  // at() throws on a bad index, so addField checks field.page before this call.
  QPDFObjectHandle page = builder.pages.at(static_cast<size_t>(field.page));
  widget.replaceKey("/P", page);
  // The first widget on a page creates that page's /Annots array.
  if (!page.hasKey("/Annots")) page.replaceKey("/Annots", QPDFObjectHandle::newArray());
  page.getKey("/Annots").appendItem(widget);
  return widget;
}

// On and off appearances of a checkbox or radio button in ZapfDingbats.
void addToggleAppearances(Builder& builder, QPDFObjectHandle widget, const std::string& onState, const char* glyph,
                          const FixtureField& field, bool on) {
  auto rect = widget.getKey("/Rect").getArrayAsRectangle();
  double width = rect.urx - rect.llx, height = rect.ury - rect.lly;
  // Without a font size, the glyph is 80% of the box height: an 18-point box gives 14.4. The glyph
  // is placed at 20% of the width and height.
  double size = field.fontSize > 0 ? field.fontSize : height * 0.8;
  std::string mark = frame(width, height) + "q BT /ZaDb " + number(size) + " Tf 0 g 1 0 0 1 " + number(width * 0.2) + " " +
                     number(height * 0.2) + " Tm (" + glyph + ") Tj ET Q\n";
  QPDFObjectHandle normal = QPDFObjectHandle::newDictionary();
  // The on state is stored under the field's own state name and uses ZaDb. The off state is only
  // the frame and has no font.
  normal.replaceKey(onState, appearanceStream(builder, width, height, mark, builder.zadb, "/ZaDb"));
  normal.replaceKey("/Off", appearanceStream(builder, width, height, frame(width, height)));
  QPDFObjectHandle ap = QPDFObjectHandle::newDictionary();
  ap.replaceKey("/N", normal);
  widget.replaceKey("/AP", ap);
  // /AS picks which /N entry is shown, so it must match a key set just above.
  widget.replaceKey("/AS", QPDFObjectHandle::newName(on ? onState : "/Off"));
  // /MK /CA records the glyph a viewer should use when it redraws the widget.
  widget.getKey("/MK").replaceKey("/CA", QPDFObjectHandle::newString(glyph));
  widget.replaceKey("/DA", QPDFObjectHandle::newString(defaultAppearance(field, "/ZaDb")));
}

void addFieldAppearance(Builder& builder, QPDFObjectHandle widget, const FixtureField& field) {
  auto rect = widget.getKey("/Rect").getArrayAsRectangle();
  double width = rect.urx - rect.llx, height = rect.ury - rect.lly;
  // Every type except signatures and push buttons is drawn as text.
  bool textLike = field.type != "signature" && field.type != "button";
  std::string content;
  // With WithAppearances, text-like widgets get their full text drawing. With
  // NeedAppearancesEmpty, their stream stays empty, while signatures and buttons still get a frame
  // in both modes.
  if (builder.fixture.producer == FormProducer::WithAppearances) {
    content = textLike ? textAppearance(field, width, height) : frame(width, height);
  } else if (!textLike) {
    content = frame(width, height);
  }
  QPDFObjectHandle ap = QPDFObjectHandle::newDictionary();
  // Helv goes into /Resources only when the stream has content, so an empty stream carries empty
  // resources.
  ap.replaceKey("/N", appearanceStream(builder, width, height, content, content.empty() ? QPDFObjectHandle() : builder.helv));
  widget.replaceKey("/AP", ap);
}

// The dictionary a field's name hangs from: /Fields for a plain name, else the parent field of
// the qualified prefix (made on first use, with the type of the first field beneath it).
QPDFObjectHandle attachToParents(Builder& builder, const FixtureField& field, QPDFObjectHandle terminal, std::string* partialName,
                                 bool* typeInherited) {
  *typeInherited = false;
  std::string name = field.name;
  QPDFObjectHandle parent;
  std::string qualified;
  // Walks the name one dotted segment at a time. For "address.zip", "address" is found or made,
  // and "zip" is left as the partial name. For "a.b.c", "a" joins /Fields and "a.b" becomes a kid
  // of "a".
  for (size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.')) {
    std::string part = name.substr(0, dot);
    name = name.substr(dot + 1);
    qualified += (qualified.empty() ? "" : ".") + part;
    auto found = builder.parents.find(qualified);
    if (found == builder.parents.end()) {
      QPDFObjectHandle node = builder.pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
      node.replaceKey("/T", nameOrString(builder.fixture, part));
      // A new parent takes /FT from the first field placed beneath it. Later kids of other types
      // keep their own /FT.
      node.replaceKey("/FT", QPDFObjectHandle::newName(fieldType(field.type)));
      node.replaceKey("/Kids", QPDFObjectHandle::newArray());
      if (parent.isInitialized()) {
        node.replaceKey("/Parent", parent);
        parent.getKey("/Kids").appendItem(node);
      } else {
        builder.fields.appendItem(node);
      }
      // Keyed by the qualified prefix, so a later "address.city" reuses the node that
      // "address.zip" made.
      found = builder.parents.emplace(qualified, node).first;
    }
    parent = found->second;
  }
  *partialName = name;
  // A plain name goes straight into /Fields, and the returned handle is then uninitialized.
  if (parent.isInitialized()) {
    terminal.replaceKey("/Parent", parent);
    parent.getKey("/Kids").appendItem(terminal);
    *typeInherited = parent.getKey("/FT").getName() == fieldType(field.type);
  } else {
    builder.fields.appendItem(terminal);
  }
  return parent;
}

void addField(Builder& builder, const FixtureField& field) {
  // Rejects a page index outside the fixture before newWidget can index Builder::pages.
  if (field.page < 0 || field.page >= builder.fixture.pageCount) throw std::invalid_argument("fixture field on a missing page");
  bool radio = field.type == "radio";
  QPDFObjectHandle terminal;
  // A radio field is a plain field dictionary with no widget of its own. Its buttons are added
  // below as widget kids.
  if (radio) {
    terminal = builder.pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    terminal.replaceKey("/Kids", QPDFObjectHandle::newArray());
  } else {
    terminal = newWidget(builder, field, field.rect);
  }
  std::string partial;
  bool typeInherited = false;
  attachToParents(builder, field, terminal, &partial, &typeInherited);
  terminal.replaceKey("/T", nameOrString(builder.fixture, partial));
  // /FT is left out when the parent already carries the same type, so the kid inherits it.
  if (!typeInherited) terminal.replaceKey("/FT", QPDFObjectHandle::newName(fieldType(field.type)));
  if (int flags = fieldFlags(field)) terminal.replaceKey("/Ff", QPDFObjectHandle::newInteger(flags));
  terminal.replaceKey("/DA", QPDFObjectHandle::newString(defaultAppearance(field)));
  if (field.quadding != 0) terminal.replaceKey("/Q", QPDFObjectHandle::newInteger(field.quadding));
  // Comb fields always get /MaxLen, even when it is 0. Other types get it only when maxLen is
  // positive.
  if (field.type == "comb" || field.maxLen > 0) terminal.replaceKey("/MaxLen", QPDFObjectHandle::newInteger(field.maxLen));

  if (radio) {
    // An empty value leaves the group off. "M" becomes the name /M, and the kid whose state is /M
    // is drawn on.
    std::string chosen = field.value.empty() ? "/Off" : "/" + field.value;
    terminal.replaceKey("/V", QPDFObjectHandle::newName(chosen));
    for (size_t i = 0; i < field.options.size(); ++i) {
      // Buttons without a rectangle of their own fall back to field.rect.
      std::array<double, 4> rect = i < field.buttonRects.size() ? field.buttonRects[i] : field.rect;
      QPDFObjectHandle kid = newWidget(builder, field, rect);
      kid.replaceKey("/Parent", terminal);
      terminal.getKey("/Kids").appendItem(kid);
      std::string onState = "/" + field.options[i];
      addToggleAppearances(builder, kid, onState, "l", field, onState == chosen);
    }
    // Replaces the /Helv /DA set above, because radio appearances use ZaDb.
    terminal.replaceKey("/DA", QPDFObjectHandle::newString(defaultAppearance(field, "/ZaDb")));
    return;
  }
  if (field.type == "checkbox") {
    // Any value other than "" and "Off" checks the box, and the on state is always /Yes.
    bool on = !field.value.empty() && field.value != "Off";
    terminal.replaceKey("/V", QPDFObjectHandle::newName(on ? "/Yes" : "/Off"));
    addToggleAppearances(builder, terminal, "/Yes", "4", field, on);
    return;
  }
  if (field.type == "combo" || field.type == "list") {
    QPDFObjectHandle options = QPDFObjectHandle::newArray();
    // Options are plain strings, so each export value equals its display text.
    for (const std::string& option : field.options) options.appendItem(QPDFObjectHandle::newUnicodeString(option));
    terminal.replaceKey("/Opt", options);
  }
  // Signatures and push buttons never get /V.
  if (!field.value.empty() && field.type != "signature" && field.type != "button") {
    terminal.replaceKey("/V", QPDFObjectHandle::newUnicodeString(field.value));
  }
  // A push button's caption is its partial name, for example "send".
  if (field.type == "button") terminal.getKey("/MK").replaceKey("/CA", QPDFObjectHandle::newUnicodeString(partial));
  addFieldAppearance(builder, terminal, field);
}

// One XFA packet as a stream holding the raw XML.
QPDFObjectHandle xfaPacket(QPDF& pdf, const std::string& xml) { return pdf.newStream(xml); }

}  // namespace

// Pages are US Letter, 612 by 792, and each carries one line of body text in Helvetica under /F1.
std::vector<uint8_t> buildFormPdf(const FormFixture& fixture) {
  QPDF pdf;
  pdf.emptyPDF();
  QPDFObjectHandle helv =
      pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
  QPDFObjectHandle zadb = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>"));
  Builder builder{fixture, pdf, helv, zadb};
  QPDFPageDocumentHelper pageHelper(pdf);
  for (int i = 0; i < fixture.pageCount; ++i) {
    QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
    QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /Font << >> >>");
    resources.getKey("/Font").replaceKey("/F1", helv);
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", pdf.newStream("BT /F1 12 Tf 72 740 Td (Page " + std::to_string(i + 1) + " body) Tj ET\n"));
    // false appends the page at the end of the page tree.
    pageHelper.addPage(QPDFPageObjectHelper(page), false);
  }
  // Handles are reread from the page tree, so field.page indexes pages in document order.
  for (QPDFObjectHandle page : pdf.getAllPages()) builder.pages.push_back(page);
  // Fields are added in fixture order, so a parent sits in /Fields where its first kid appears.
  for (const FixtureField& field : fixture.fields) addField(builder, field);

  QPDFObjectHandle acroForm = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
  // A broken list takes precedence over an empty one. In both cases the widgets stay in the pages'
  // /Annots.
  if (fixture.brokenFieldList) {
    acroForm.replaceKey("/Fields", QPDFObjectHandle::parse("[42 null (junk)]"));
  } else if (fixture.emptyFieldList) {
    acroForm.replaceKey("/Fields", QPDFObjectHandle::newArray());
  } else {
    acroForm.replaceKey("/Fields", builder.fields);
  }
  QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
  fonts.replaceKey("/Helv", helv);
  fonts.replaceKey("/ZaDb", zadb);
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  resources.replaceKey("/Font", fonts);
  // /DR supplies the /Helv and /ZaDb names that every /DA and appearance stream uses.
  acroForm.replaceKey("/DR", resources);
  acroForm.replaceKey("/DA", QPDFObjectHandle::newString("/Helv 0 Tf 0 g"));
  if (fixture.producer == FormProducer::NeedAppearancesEmpty) acroForm.replaceKey("/NeedAppearances", QPDFObjectHandle::newBool(true));
  if (fixture.xfa) {
    // The XFA array alternates packet names and streams: template, then datasets.
    QPDFObjectHandle xfa = QPDFObjectHandle::newArray();
    xfa.appendItem(QPDFObjectHandle::newString("template"));
    xfa.appendItem(xfaPacket(pdf, "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\"/></template>"));
    xfa.appendItem(QPDFObjectHandle::newString("datasets"));
    xfa.appendItem(xfaPacket(pdf,
                             "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1/></xfa:data>"
                             "</xfa:datasets>"));
    acroForm.replaceKey("/XFA", xfa);
  }
  pdf.getRoot().replaceKey("/AcroForm", acroForm);
  // The document is written with writePdf from the PDF fixtures.
  return writePdf(pdf);
}

pdf::PdfDocument openFormPdf(const FormFixture& fixture) { return pdf::loadPdfDocument(buildFormPdf(fixture)); }

pdf::PdfDocument saveAndReopen(pdf::PdfDocument& document) {
  // The qpdf check runs on the saved bytes before loading, so a bad save fails here with qpdf's
  // report rather than later in the load.
  std::vector<uint8_t> saved = pdf::saveZidOrozDocument(document);
  std::string check;
  if (runQpdfCheck(saved, &check) != 0) throw std::runtime_error("the saved document fails qpdf --check: " + check);
  return pdf::loadPdfDocument(saved);
}

std::vector<FixtureField> fieldsOfEveryKind() {
  // Designated initializers must follow FixtureField's member order. Every field is on page 0, so
  // the default pageCount of 1 is enough. The radio's rect repeats its first button's rectangle.
  return {
      {.name = "name", .rect = {72, 650, 300, 670}, .value = "Ada Lovelace", .required = true},
      {.name = "address.city", .rect = {72, 620, 300, 640}, .value = "London"},
      {.name = "address.zip", .type = "comb", .rect = {72, 590, 300, 610}, .value = "12345", .maxLen = 5},
      {.name = "notes", .type = "multiline", .rect = {72, 500, 300, 580}, .value = "line one\nline two"},
      {.name = "pin", .type = "password", .rect = {72, 470, 300, 490}, .value = "secret"},
      {.name = "agree", .type = "checkbox", .rect = {72, 440, 90, 458}, .value = "Yes"},
      {.name = "size",
       .type = "radio",
       .rect = {72, 410, 90, 428},
       .value = "M",
       .options = {"S", "M", "L"},
       .buttonRects = {{72, 410, 90, 428}, {100, 410, 118, 428}, {128, 410, 146, 428}}},
      {.name = "color", .type = "combo", .rect = {72, 380, 200, 400}, .value = "Green", .options = {"Red", "Green", "Blue"}},
      {.name = "fruit", .type = "list", .rect = {72, 300, 200, 370}, .value = "Pear", .options = {"Apple", "Pear"}, .readOnly = true},
      {.name = "sign", .type = "signature", .rect = {72, 240, 200, 280}},
      {.name = "send", .type = "button", .rect = {72, 200, 200, 220}},
  };
}

}  // namespace corvex::testing
