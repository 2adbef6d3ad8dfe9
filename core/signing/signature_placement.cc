/*
 * Builds a PDF signature dictionary with a placeholder ByteRange and an all-zero Contents string,
 * links it to a new invisible signature widget on page 1 and to the AcroForm, and writes the
 * document either as a full rewrite or as an update appended to the original bytes. Both paths
 * then find the dictionary's written text by searching for its exact spelling, so the real
 * ByteRange can overwrite the placeholder without shifting any byte, and the bytes the ranges
 * cover are returned for signing. Later, findOpenPlaceholder locates the last still-unfilled
 * placeholder and fillSignatureContents writes the CMS as hex into it, keeping the file length.
 * signatureEntries, dictionaryText and placementIn must agree on that spelling, because every
 * offset comes from it.
 */
#include "core/signing/signature_placement.h"

#include <openssl/rand.h>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string_view>
#include <utility>

#include "core/pdf/pdf_document.h"
#include "core/signing/byte_ranges.h"
#include "core/util/error.h"

namespace corvex::signing {
namespace {

constexpr int WIDGET_FLAGS = 132;  // Print and Locked
constexpr int SIG_FLAGS = 3;       // SignaturesExist and AppendOnly
// Each placeholder number is PLACEHOLDER_LOW plus a value below PLACEHOLDER_SPAN, so it falls in
// 1,000,000,000 to 9,999,999,999 and always has ten digits.
constexpr int64_t PLACEHOLDER_LOW = 1'000'000'000;
constexpr int64_t PLACEHOLDER_SPAN = 9'000'000'000;

// Views the bytes as characters without copying, so std::string_view find and rfind can search the
// PDF.
std::string_view textOf(std::span<const uint8_t> bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// Ten-digit numbers that reserve room for the final ones and make the placeholder unique in the
// file, so an earlier signature's dictionary is never taken for this one.
std::array<int64_t, 4> placeholderRange() {
  // 24 random bytes; a generator failure aborts preparation instead of producing a predictable
  // placeholder.
  std::array<uint64_t, 3> random{};
  if (RAND_bytes(reinterpret_cast<unsigned char*>(random.data()), sizeof random) != 1) throw Error("Could not prepare the signature.");
  // The first value is 0, as in every final ByteRange. Example: "/ByteRange [0 1234567890
  // 2345678901 3456789012]" is 47 characters, which is wide enough for any final offsets of up to
  // ten digits.
  return {0, PLACEHOLDER_LOW + static_cast<int64_t>(random[0] % PLACEHOLDER_SPAN),
          PLACEHOLDER_LOW + static_cast<int64_t>(random[1] % PLACEHOLDER_SPAN),
          PLACEHOLDER_LOW + static_cast<int64_t>(random[2] % PLACEHOLDER_SPAN)};
}

using Entries = std::vector<std::pair<std::string, QPDFObjectHandle>>;

// The order of these entries is the order in which both writing paths emit the dictionary.
// Contents is SIGNATURE_LENGTH zero bytes, which findOpenPlaceholder expects to read back as "<",
// 2 × 16384 = 32768 '0' digits and ">". An empty reason becomes DEFAULT_SIGNING_REASON.
Entries signatureEntries(const SignatureFields& fields, const std::array<int64_t, 4>& placeholder) {
  std::vector<QPDFObjectHandle> range;
  for (int64_t value : placeholder) range.push_back(QPDFObjectHandle::newInteger(value));
  return {{"/Type", QPDFObjectHandle::newName("/Sig")},
          {"/Filter", QPDFObjectHandle::newName("/Adobe.PPKLite")},
          {"/SubFilter", QPDFObjectHandle::newName("/adbe.pkcs7.detached")},
          {"/ByteRange", QPDFObjectHandle::newArray(range)},
          {"/Contents", QPDFObjectHandle::newString(std::string(SIGNATURE_LENGTH, '\0'))},
          {"/Reason", QPDFObjectHandle::newUnicodeString(fields.reason.empty() ? DEFAULT_SIGNING_REASON : fields.reason)},
          {"/Location", QPDFObjectHandle::newUnicodeString(fields.location)},
          {"/M", QPDFObjectHandle::newUnicodeString(fields.signingTime)},
          {"/Name", QPDFObjectHandle::newUnicodeString(fields.signerName)}};
}

// The dictionary as the writer spells it: "<< /Key value /Key value >>".
std::string dictionaryText(Entries entries) {
  std::string text = "<<";
  // Each value goes through unparse, so string escapes and the hex form of Contents match the text
  // the writer produces.
  for (auto& [key, value] : entries) text += " " + key + " " + value.unparse();
  return text + " >>";
}

QPDFObjectHandle dictionaryOf(const Entries& entries) {
  auto dictionary = QPDFObjectHandle::newDictionary();
  // Builds the object that the whole-save writer serialises, which orderSignatureDictionary
  // expects to come out in key order.
  for (const auto& [key, value] : entries) dictionary.replaceKey(key, value);
  return dictionary;
}

// The names of the fields on the form and on the pages' widgets, to keep the new one unique.
std::string freeFieldName(QPDF& qpdf, const std::vector<QPDFPageObjectHelper>& pages) {
  std::set<std::string> taken;
  // Only items that are dictionaries with a string /T count. Other array items and a missing array
  // are ignored.
  auto collect = [&taken](QPDFObjectHandle array) {
    if (!array.isArray()) return;
    for (auto& item : array.aitems())
      if (item.isDictionary() && item.getKey("/T").isString()) taken.insert(item.getKey("/T").getUTF8Value());
  };
  collect(qpdf.getRoot().getKey("/AcroForm").getKey("/Fields"));
  for (const auto& page : pages) {
    QPDFObjectHandle handle = page.getObjectHandle();
    collect(handle.getKey("/Annots"));
  }
  // Takes the first unused number. For example, with Signature1 and Signature2 taken the result is
  // "Signature3". The set is finite, so the loop always ends.
  for (int n = 1;; ++n)
    if (std::string name = "Signature" + std::to_string(n); !taken.contains(name)) return name;
}

// The objects whose text an incremental update has to write again.
struct ChangedObjects {
  // Only indirect objects have their own entry in an update, so callers pass the enclosing
  // indirect object when the edited one is direct.
  std::vector<QPDFObjectHandle> objects;
  void add(const QPDFObjectHandle& object) {
    if (!object.isIndirect()) return;
    // Duplicates are matched by object and generation number, so each object is written once. The
    // text is produced later, in appendUpdate, so recording an object before its last edit still
    // writes the edited state.
    for (const auto& known : objects)
      if (known.getObjGen() == object.getObjGen()) return;
    objects.push_back(object);
  }
};

// Adds the widget to page 1 and the field to the form; records the indirect objects it changed.
void attachWidget(QPDF& qpdf, QPDFObjectHandle page, QPDFObjectHandle widget, ChangedObjects& changed) {
  QPDFObjectHandle annots = page.getKey("/Annots");
  if (annots.isArray()) {
    annots.appendItem(widget);
    // An indirect /Annots array is its own object and must be rewritten; an inline one lives in
    // the page, so the page is rewritten.
    changed.add(annots.isIndirect() ? annots : page);
  } else {
    page.replaceKey("/Annots", QPDFObjectHandle::newArray({widget}));
    changed.add(page);
  }
  QPDFObjectHandle root = qpdf.getRoot();
  QPDFObjectHandle form = root.getKey("/AcroForm");
  // With no form dictionary, a new direct one is placed in the root, so the root carries the
  // change.
  if (!form.isDictionary()) {
    form = QPDFObjectHandle::newDictionary();
    form.replaceKey("/Fields", QPDFObjectHandle::newArray({widget}));
    root.replaceKey("/AcroForm", form);
    changed.add(root);
  } else {
    QPDFObjectHandle fields = form.getKey("/Fields");
    if (fields.isArray()) {
      fields.appendItem(widget);
      // A direct /Fields array is written as part of the form or root recorded below.
      if (fields.isIndirect()) changed.add(fields);
    }
    changed.add(form.isIndirect() ? form : root);
  }
  // Set on the form in both branches, after it has already been recorded as changed.
  form.replaceKey("/SigFlags", QPDFObjectHandle::newInteger(SIG_FLAGS));
}

// A merged field and widget: /FT and /T sit on the annotation itself, so the one object serves as
// both the /Annots entry and the /Fields entry. The zero-size /Rect keeps it invisible, /V points
// at the signature dictionary and /P at the page. It is made indirect so both arrays can reference
// it and an update can write it.
QPDFObjectHandle makeWidget(QPDF& qpdf, QPDFObjectHandle signature, QPDFObjectHandle page, const std::string& name) {
  auto widget = QPDFObjectHandle::newDictionary();
  widget.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
  widget.replaceKey("/Subtype", QPDFObjectHandle::newName("/Widget"));
  widget.replaceKey("/FT", QPDFObjectHandle::newName("/Sig"));
  widget.replaceKey("/Rect", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, 0, 0)));
  widget.replaceKey("/V", signature);
  widget.replaceKey("/T", QPDFObjectHandle::newUnicodeString(name));
  widget.replaceKey("/F", QPDFObjectHandle::newInteger(WIDGET_FLAGS));
  widget.replaceKey("/P", page);
  return qpdf.makeIndirectObject(widget);
}

// Where the ByteRange and Contents of the written signature dictionary are.
struct DictionaryPlacement {
  size_t byteRangeOffset = 0;  // "/ByteRange"
  size_t byteRangeLength = 0;  // through "]"
  size_t contentsStart = 0;    // the "<" of the Contents string
  size_t contentsEnd = 0;      // just after its ">"
};

// Offsets found in the dictionary text, plus dictionaryOffset, give file offsets. The ByteRange
// length runs from "/ByteRange" through the first "]" (47 characters in the ten-digit example).
// The first ">" after the Contents "<" ends the hex string, because the string holds only digits;
// its width is 2 × SIGNATURE_LENGTH + 2 = 32770.
DictionaryPlacement placementIn(std::string_view dictionary, size_t dictionaryOffset) {
  DictionaryPlacement placement;
  const size_t range = dictionary.find("/ByteRange");
  placement.byteRangeOffset = dictionaryOffset + range;
  placement.byteRangeLength = dictionary.find(']', range) + 1 - range;
  const size_t contents = dictionary.find('<', dictionary.find("/Contents"));
  placement.contentsStart = dictionaryOffset + contents;
  placement.contentsEnd = dictionaryOffset + dictionary.find('>', contents) + 1;
  return placement;
}

// Rewrites the dictionary the writer put out in key order in the order of `entries`: the same
// entries with the same spelling, so no byte moves.
DictionaryPlacement orderSignatureDictionary(std::vector<uint8_t>& pdf, const Entries& entries) {
  // A sorted copy reproduces the key-ordered text the writer emitted. The random placeholder
  // numbers make that text unique in the file.
  Entries sorted = entries;
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const std::string written = dictionaryText(sorted);
  const std::string ordered = dictionaryText(entries);
  const size_t at = textOf(pdf).find(written);
  // Both spellings contain the same entries, so they have the same length. Copying over in place
  // moves no other object and leaves the cross-reference offsets valid.
  if (at == std::string_view::npos || ordered.size() != written.size()) throw Error("Could not find signature Contents placeholder");
  std::copy(ordered.begin(), ordered.end(), pdf.begin() + static_cast<std::ptrdiff_t>(at));
  return placementIn(ordered, at);
}

// The offset of the file's last cross-reference section, from its final "startxref".
int64_t lastCrossReferenceOffset(std::span<const uint8_t> pdf) {
  const std::string_view text = textOf(pdf);
  // rfind takes the last "startxref", which in a file with earlier updates belongs to the newest
  // section.
  const size_t at = text.rfind("startxref");
  if (at == std::string_view::npos) return -1;
  // 9 is the length of "startxref". The whitespace after it is skipped before the decimal offset
  // is read; for example, "startxref\n1234" gives 1234.
  size_t digits = at + 9;
  while (digits < text.size() && (text[digits] == ' ' || text[digits] == '\r' || text[digits] == '\n')) ++digits;
  int64_t value = 0;
  size_t end = digits;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') value = value * 10 + (text[end++] - '0');
  // No digits gives -1, which prepareSignature treats as unable to append.
  return end == digits ? -1 : value;
}

// Appends the changed objects, a cross-reference section for them and a trailer pointing at
// the previous section.
DictionaryPlacement appendUpdate(std::vector<uint8_t>& out, QPDF& qpdf, QPDFObjectHandle signature, const Entries& entries,
                                 const ChangedObjects& changed, int64_t previous) {
  // Makes the first appended "obj" line start on a line of its own.
  if (!out.empty() && out.back() != '\n') out.push_back('\n');
  std::vector<std::pair<QPDFObjGen, size_t>> offsets;
  DictionaryPlacement placement;
  auto append = [&out](std::string_view text) { out.insert(out.end(), text.begin(), text.end()); };
  // Records the offset of the "N G obj" header, which the cross-reference needs, and returns the
  // offset of the body, which placementIn needs.
  auto writeObject = [&](QPDFObjGen id, const std::string& body) {
    offsets.emplace_back(id, out.size());
    append(std::to_string(id.getObj()) + " " + std::to_string(id.getGen()) + " obj\n");
    const size_t bodyOffset = out.size();
    append(body);
    append("\nendobj\n");
    return bodyOffset;
  };
  const std::string ordered = dictionaryText(entries);
  // The signature is written from the ordered entry text rather than by unparse, so placementIn
  // measures exactly the bytes that were written.
  placement = placementIn(ordered, writeObject(signature.getObjGen(), ordered));
  for (auto object : changed.objects) writeObject(object.getObjGen(), object.unparseResolved());

  std::sort(offsets.begin(), offsets.end());
  const size_t xref = out.size();
  append("xref\n");
  for (const auto& [id, offset] : offsets) {
    char line[96];
    // One subsection per object, each entry exactly 20 bytes. For example, object 12 at offset
    // 5000 gives "12 1\n0000005000 00000 n \n".
    std::snprintf(line, sizeof line, "%d 1\n%010zu %05d n \n", id.getObj(), offset, id.getGen());
    append(line);
  }
  QPDFObjectHandle trailer = QPDFObjectHandle::newDictionary();
  QPDFObjectHandle original = qpdf.getTrailer();
  int size = 0;
  for (const auto& item : qpdf.getAllObjects()) size = std::max(size, item.getObjectID());
  // /Size is one above the highest object number the model knows, which includes the new objects,
  // but never below the original /Size.
  trailer.replaceKey("/Size", QPDFObjectHandle::newInteger(std::max<long long>(size + 1, original.getKey("/Size").getIntValue())));
  trailer.replaceKey("/Root", qpdf.getRoot());
  for (const char* key : {"/Info", "/ID"})
    if (original.hasKey(key)) trailer.replaceKey(key, original.getKey(key));
  // /Prev chains this section to the previous one, and startxref below points at the new "xref"
  // keyword.
  trailer.replaceKey("/Prev", QPDFObjectHandle::newInteger(previous));
  append("trailer\n" + trailer.unparse() + "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
  return placement;
}

// Writes "/ByteRange [0 a b c]" over the placeholder, padded with spaces to its length.
std::array<int64_t, 4> writeByteRange(std::vector<uint8_t>& pdf, const DictionaryPlacement& placement) {
  // range[1] is the number of bytes before the Contents "<", range[2] is the offset just after
  // ">", and range[3] runs to the end of the file. It must be computed after all bytes are
  // appended. Example: start 1000, end 33770, size 40000 gives [0 1000 33770 6230].
  const std::array<int64_t, 4> range{0, static_cast<int64_t>(placement.contentsStart), static_cast<int64_t>(placement.contentsEnd),
                                     static_cast<int64_t>(pdf.size() - placement.contentsEnd)};
  std::string text = "/ByteRange [0 " + std::to_string(range[1]) + " " + std::to_string(range[2]) + " " + std::to_string(range[3]) + "]";
  // Shorter text is padded with spaces to keep every offset fixed; text longer than the
  // placeholder cannot be placed.
  if (text.size() > placement.byteRangeLength) throw Error("The document is too large to sign.");
  text.resize(placement.byteRangeLength, ' ');
  std::copy(text.begin(), text.end(), pdf.begin() + static_cast<std::ptrdiff_t>(placement.byteRangeOffset));
  return range;
}

}  // namespace

// Steps run in a fixed order: build and attach the objects, write the bytes, fill in the final
// ByteRange, then extract the covered bytes. Each later step depends on offsets fixed by the
// earlier ones.
PreparedSignature prepareSignature(std::span<const uint8_t> pdf, const SignatureFields& fields, PlacementMode mode) {
  pdf::PdfDocument document = pdf::loadPdfDocument(pdf);
  QPDF& qpdf = *document.qpdf;
  const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(qpdf).getAllPages();
  if (pages.empty()) throw Error("The document has no pages to sign.");
  // An update appended to a damaged or encrypted file would not be read as written.
  const int64_t previous = lastCrossReferenceOffset(pdf);
  // A file with no readable startxref offset has no section for /Prev to point at, so it is also
  // written whole.
  if (mode == PlacementMode::incrementalUpdate && (qpdf.anyWarnings() || qpdf.isEncrypted() || previous < 0))
    mode = PlacementMode::wholeSave;

  const Entries entries = signatureEntries(fields, placeholderRange());
  QPDFObjectHandle signature = qpdf.makeIndirectObject(dictionaryOf(entries));
  QPDFObjectHandle page = pages.front().getObjectHandle();
  QPDFObjectHandle widget = makeWidget(qpdf, signature, page, freeFieldName(qpdf, pages));
  ChangedObjects changed;
  // The widget is new and indirect, so it is always among the objects an update writes.
  changed.add(widget);
  attachWidget(qpdf, page, widget, changed);

  PreparedSignature prepared;
  DictionaryPlacement placement;
  if (mode == PlacementMode::incrementalUpdate) {
    prepared.pdf.assign(pdf.begin(), pdf.end());
    placement = appendUpdate(prepared.pdf, qpdf, signature, entries, changed, previous);
  } else {
    // Object streams are turned off so the signature dictionary appears as plain text that
    // orderSignatureDictionary can find.
    prepared.pdf = pdf::saveZidOrozDocument(document, {.useObjectStreams = false});
    placement = orderSignatureDictionary(prepared.pdf, entries);
  }
  prepared.byteRange = writeByteRange(prepared.pdf, placement);
  prepared.signedData = signedBytes(prepared.pdf, prepared.byteRange);
  return prepared;
}

OpenPlaceholder findOpenPlaceholder(std::span<const uint8_t> pdf) {
  const std::vector<ByteRangeEntry> ranges = findByteRanges(pdf);
  // Searches from the last ByteRange backwards and returns the first whose gap is exactly 2 ×
  // SIGNATURE_LENGTH + 2 bytes of "<", zeros and ">". Filled signatures and signatures with a
  // different reserved size are skipped.
  for (auto entry = ranges.rbegin(); entry != ranges.rend(); ++entry) {
    const auto& range = entry->values;
    if (!isWellFormedByteRange(range, pdf.size()) || range[2] - range[1] != static_cast<int64_t>(2 * SIGNATURE_LENGTH + 2)) continue;
    const auto gap = pdf.subspan(range[1], range[2] - range[1]);
    if (gap.front() == '<' && gap.back() == '>' && std::all_of(gap.begin() + 1, gap.end() - 1, [](uint8_t c) { return c == '0'; }))
      return {.byteRange = range};
  }
  throw Error("Could not find signature Contents placeholder");
}

std::vector<uint8_t> fillSignatureContents(std::span<const uint8_t> pdf, const OpenPlaceholder& placeholder, std::span<const uint8_t> cms) {
  if (cms.size() > SIGNATURE_LENGTH)
    throw Error("The signature takes " + std::to_string(cms.size()) + " bytes, more than the " + std::to_string(SIGNATURE_LENGTH) +
                " bytes reserved for it.");
  std::vector<uint8_t> out(pdf.begin(), pdf.end());
  constexpr char DIGITS[] = "0123456789abcdef";
  // Writing starts just after "<", two lower-case digits per CMS byte. The '0' digits left after
  // them are the padding that trimDer later cuts off. Example: a 3000-byte CMS fills 6000 digits
  // and leaves 26768 zeros.
  size_t at = static_cast<size_t>(placeholder.byteRange[1]) + 1;
  for (uint8_t byte : cms) {
    out[at++] = DIGITS[byte >> 4];
    out[at++] = DIGITS[byte & 0x0F];
  }
  return out;
}

}  // namespace corvex::signing
