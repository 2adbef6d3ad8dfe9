/*
 * Removes an XObject resource name only when no content that draws through that exact XObject
 * dictionary uses it. collectUsers finds those users: page contents whose inherited Resources
 * point at the dictionary, Type3 glyph procedures, and Form, Pattern or PaintType streams with
 * their own Resources. countUses decodes and parses each user and counts Do operations on the
 * name. Removal is refused as soon as any single user uses the name or cannot be decoded.
 */
#include "core/engine/content_stream/xobject_names.h"

#include <vector>

#include "core/engine/content_stream/content_stream.h"
#include "core/pdf/pdf_lexical.h"
#include "core/pdf/pdf_stream.h"

namespace corvex::engine {

namespace {

// Bounds the Parent walk, so a cyclic or very deep page tree cannot loop forever.
constexpr int MAX_PARENT_LEVELS = 64;

bool holdsDictionary(QPDFObjectHandle resources, QPDFObjectHandle xObjectDict) {
  return resources.isDictionary() && resources.getKey("/XObject").isSameObjectAs(xObjectDict);
}

// Level 0 is the page itself, so up to 65 dictionaries are examined. A null is returned when none
// of them has Resources.
QPDFObjectHandle pageResources(QPDFObjectHandle page) {
  QPDFObjectHandle node = page;
  for (int level = 0; level <= MAX_PARENT_LEVELS && node.isDictionary(); ++level) {
    if (node.hasKey("/Resources")) return node.getKey("/Resources");
    node = node.getKey("/Parent");
  }
  return QPDFObjectHandle::newNull();
}

// Contents can be a single stream or an array of streams; the dictionary case covers CharProcs,
// which maps glyph names to streams. Items that are not streams are skipped.
void appendStreams(QPDFObjectHandle value, std::vector<QPDFObjectHandle>& users) {
  if (value.isStream()) {
    users.push_back(value);
  } else if (value.isArray()) {
    for (QPDFObjectHandle item : value.aitems()) {
      if (item.isStream()) users.push_back(item);
    }
  } else if (value.isDictionary()) {
    for (const auto& entry : value.ditems()) {
      QPDFObjectHandle item = entry.second;
      if (item.isStream()) users.push_back(item);
    }
  }
}

// Identity matters here rather than equal contents: only users whose Resources hold this very
// /XObject object are collected.
std::vector<QPDFObjectHandle> collectUsers(QPDF& qpdf, QPDFObjectHandle xObjectDict) {
  std::vector<QPDFObjectHandle> users;
  for (QPDFObjectHandle page : qpdf.getAllPages()) {
    if (holdsDictionary(pageResources(page), xObjectDict)) appendStreams(page.getKey("/Contents"), users);
  }
  for (QPDFObjectHandle object : qpdf.getAllObjects()) {
    if (object.isDictionary() && object.getKey("/Subtype").isNameAndEquals("/Type3") &&
        holdsDictionary(object.getKey("/Resources"), xObjectDict)) {
      appendStreams(object.getKey("/CharProcs"), users);
    } else if (object.isStream()) {
      QPDFObjectHandle dict = object.getDict();
      QPDFObjectHandle subtype = dict.getKey("/Subtype");
      bool isUser = subtype.isNameAndEquals("/Form") || subtype.isNameAndEquals("/Pattern") || dict.hasKey("/PaintType");
      if (isUser && holdsDictionary(dict.getKey("/Resources"), xObjectDict)) users.push_back(object);
    }
  }
  return users;
}

// Number of `Do` operations drawing `bareName`; nothing when the stream cannot be read.
std::optional<size_t> countUses(QPDFObjectHandle stream, std::string_view bareName) {
  std::vector<uint8_t> bytes;
  try {
    bytes = pdf::decodePdfStreamBytes(stream);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::string_view source = asDecodedSource(bytes);
  // A quick exit. When the bare name never appears and there is no '#' that could spell it in
  // escaped form, no Do operation can draw it.
  if (source.find(bareName) == std::string_view::npos && source.find('#') == std::string_view::npos) return 0;
  ParsedContentStream parsed = parseContentStreamOperations(source);
  size_t uses = 0;
  for (const ContentStreamOperation& operation : parsed.operations) {
    if (operation.operatorWord != "Do" || operation.operands.empty()) continue;
    const Token& last = operation.operands.back();
    // The name operand is compared both as written and after #-unescaping. Example: "/Im#31"
    // unescapes to "Im1".
    if (last.kind == TokenKind::Name && (last.value() == bareName || pdf::unescapePdfName(last.value()) == bareName)) ++uses;
  }
  return uses;
}

}  // namespace

bool removeUnusedXObjectName(QPDF& qpdf, QPDFObjectHandle xObjectDict, const std::string& name) {
  if (!xObjectDict.isDictionary() || !xObjectDict.hasKey(name)) return false;
  // Do operands are compared without their slash, so "/Im1" is matched as "Im1".
  const std::string_view bareName = std::string_view(name).substr(name.starts_with('/') ? 1 : 0);
  for (QPDFObjectHandle user : collectUsers(qpdf, xObjectDict)) {
    std::optional<size_t> uses = countUses(user, bareName);
    // An undecodable user (nullopt) blocks removal just as an actual use does.
    if (!uses || *uses > 0) return false;
  }
  xObjectDict.removeKey(name);
  return true;
}

}  // namespace corvex::engine
