#include "core/engine/optimize/identical_streams.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvex::engine::optimize {
namespace {

enum class StreamKind : char { Image = 'I', Form = 'F', FontProgram = 'P', IccProfile = 'C' };

uint64_t objectKey(QPDFObjGen og) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(og.getObj())) << 32) | static_cast<uint32_t>(og.getGen());
}

// Visits the object's own container (a stream's dictionary) and every dictionary and array nested
// directly inside it; references are objects of their own and are not followed.
void forEachDirectContainer(QPDFObjectHandle root, const std::function<void(QPDFObjectHandle)>& visit) {
  std::vector<QPDFObjectHandle> stack{root.isStream() ? root.getDict() : root};
  while (!stack.empty()) {
    QPDFObjectHandle container = stack.back();
    stack.pop_back();
    if (!container.isDictionary() && !container.isArray()) continue;
    visit(container);
    if (container.isDictionary()) {
      for (const auto& entry : container.ditems()) {
        if (!entry.second.isIndirect()) stack.push_back(entry.second);
      }
    } else {
      for (const QPDFObjectHandle& item : container.aitems()) {
        if (!item.isIndirect()) stack.push_back(item);
      }
    }
  }
}

void addStream(QPDFObjectHandle value, std::unordered_set<uint64_t>& into) {
  if (value.isIndirect() && value.isStream()) into.insert(objectKey(value.getObjGen()));
}

// Page content streams and the appearances of signature fields are never merged.
std::unordered_set<uint64_t> streamsNeverMerged(QPDF& qpdf) {
  std::unordered_set<uint64_t> excluded;
  for (QPDFObjectHandle page : qpdf.getAllPages()) {
    QPDFObjectHandle contents = page.getKey("/Contents");
    if (contents.isArray()) {
      for (const QPDFObjectHandle& item : contents.aitems()) addStream(item, excluded);
    } else {
      addStream(contents, excluded);
    }
  }
  for (QPDFObjectHandle object : qpdf.getAllObjects()) {
    if (!object.isDictionary()) continue;
    bool signatureField = object.getKey("/FT").isNameAndEquals("/Sig") ||
                          (object.getKey("/Parent").isDictionary() && object.getKey("/Parent").getKey("/FT").isNameAndEquals("/Sig"));
    QPDFObjectHandle appearances = object.getKey("/AP");
    if (!signatureField || !appearances.isDictionary()) continue;
    for (const char* state : {"/N", "/R", "/D"}) {
      QPDFObjectHandle appearance = appearances.getKey(state);
      if (appearance.isDictionary()) {
        for (const auto& entry : appearance.ditems()) addStream(entry.second, excluded);
      } else {
        addStream(appearance, excluded);
      }
    }
  }
  return excluded;
}

// Font programs and ICC profiles are known by where they are referenced from, not by their own
// dictionaries.
std::unordered_map<uint64_t, StreamKind> streamRoles(QPDF& qpdf) {
  std::unordered_map<uint64_t, StreamKind> roles;
  auto mark = [&roles](QPDFObjectHandle value, StreamKind kind) {
    if (value.isIndirect() && value.isStream()) roles.emplace(objectKey(value.getObjGen()), kind);
  };
  for (QPDFObjectHandle object : qpdf.getAllObjects()) {
    forEachDirectContainer(object, [&mark](QPDFObjectHandle container) {
      if (container.isDictionary()) {
        for (const char* key : {"/FontFile", "/FontFile2", "/FontFile3"}) mark(container.getKey(key), StreamKind::FontProgram);
        mark(container.getKey("/DestOutputProfile"), StreamKind::IccProfile);
      } else if (container.getArrayNItems() >= 2 && container.getArrayItem(0).isNameAndEquals("/ICCBased")) {
        mark(container.getArrayItem(1), StreamKind::IccProfile);
      }
    });
  }
  return roles;
}

// Resources and what they hold (fonts, graphics states, colour spaces, functions) mean the same
// wherever they are written, so they are compared by content; optional content groups, pages,
// annotations, fields and structure elements are known by their identity and stay references.
bool comparedByContent(QPDFObjectHandle object) {
  if (object.isArray()) return true;
  if (!object.isDictionary()) return false;
  if (object.hasKey("/Parent") || object.hasKey("/P")) return false;
  QPDFObjectHandle type = object.getKey("/Type");
  for (const char* identity : {"/OCG", "/OCMD", "/Catalog", "/Sig", "/DocTimeStamp", "/Page", "/Pages"}) {
    if (type.isNameAndEquals(identity)) return false;
  }
  return true;
}

// A stream dictionary's text with sorted keys, Length left out, references to streams written as
// object numbers and other referenced objects written out (once per pass, cycles as numbers), so
// two forms whose resources differ only by a copy that was merged compare equal on the next pass.
class DictionaryText {
 public:
  std::string of(QPDFObjectHandle stream) {
    std::string text = "<<";
    for (auto [key, value] : stream.getDict().ditems()) {
      if (key == "/Length" || value.isNull()) continue;
      text += key;
      text += ' ';
      append(value, text);
    }
    text += ">>";
    return text;
  }

 private:
  void append(QPDFObjectHandle value, std::string& out) {
    if (!value.isIndirect()) {
      appendDirect(value, out);
      return;
    }
    uint64_t key = objectKey(value.getObjGen());
    if (value.isStream() || !comparedByContent(value) || open_.contains(key)) {
      out += '@' + std::to_string(value.getObjectID()) + ' ' + std::to_string(value.getGeneration());
      return;
    }
    auto known = written_.find(key);
    if (known == written_.end()) {
      open_.insert(key);
      std::string text;
      appendDirect(value, text);
      open_.erase(key);
      known = written_.emplace(key, std::move(text)).first;
    }
    out += known->second;
  }

  void appendDirect(QPDFObjectHandle value, std::string& out) {
    if (value.isDictionary()) {
      out += "<<";
      for (auto [key, child] : value.ditems()) {
        if (child.isNull()) continue;
        out += key;
        out += ' ';
        append(child, out);
      }
      out += ">>";
    } else if (value.isArray()) {
      out += '[';
      for (const QPDFObjectHandle& item : value.aitems()) {
        append(item, out);
        out += ' ';
      }
      out += ']';
    } else {
      out += value.unparseResolved();
      out += ' ';
    }
  }

  std::unordered_map<uint64_t, std::string> written_;
  std::unordered_set<uint64_t> open_;
};

std::string_view bufferText(const Buffer& buffer) { return {reinterpret_cast<const char*>(buffer.getBuffer()), buffer.getSize()}; }

bool sameStoredBytes(QPDFObjectHandle a, QPDFObjectHandle b) {
  std::shared_ptr<Buffer> first = a.getRawStreamData();
  std::shared_ptr<Buffer> second = b.getRawStreamData();
  return bufferText(*first) == bufferText(*second);
}

std::optional<StreamKind> mergeableKind(QPDFObjectHandle stream, const std::unordered_map<uint64_t, StreamKind>& roles) {
  QPDFObjectHandle subtype = stream.getDict().getKey("/Subtype");
  if (subtype.isNameAndEquals("/Image")) return StreamKind::Image;
  if (subtype.isNameAndEquals("/Form")) return StreamKind::Form;
  auto role = roles.find(objectKey(stream.getObjGen()));
  if (role != roles.end()) return role->second;
  return std::nullopt;
}

// Points every reference to a copy, in every object and in the trailer, at the object it merged into.
void redirectReferences(QPDF& qpdf, const std::unordered_map<uint64_t, QPDFObjGen>& keptFor) {
  auto redirect = [&](QPDFObjectHandle value) -> std::optional<QPDFObjectHandle> {
    if (!value.isIndirect()) return std::nullopt;
    auto kept = keptFor.find(objectKey(value.getObjGen()));
    if (kept == keptFor.end()) return std::nullopt;
    return qpdf.getObject(kept->second);
  };
  auto rewrite = [&](QPDFObjectHandle container) {
    if (container.isDictionary()) {
      for (const std::string& key : container.getKeys()) {
        if (auto kept = redirect(container.getKey(key))) container.replaceKey(key, *kept);
      }
    } else {
      for (int i = 0; i < container.getArrayNItems(); ++i) {
        if (auto kept = redirect(container.getArrayItem(i))) container.setArrayItem(i, *kept);
      }
    }
  };
  for (QPDFObjectHandle object : qpdf.getAllObjects()) forEachDirectContainer(object, rewrite);
  forEachDirectContainer(qpdf.getTrailer(), rewrite);
}

// One pass: each mergeable stream whose kind, stored bytes and dictionary match an earlier one
// merges into it. Returns the number of copies merged.
size_t mergeOnce(QPDF& qpdf, const std::unordered_set<uint64_t>& excluded, std::unordered_map<uint64_t, size_t>& byteHashes) {
  std::unordered_map<uint64_t, StreamKind> roles = streamRoles(qpdf);
  DictionaryText dictionaryText;
  std::unordered_map<std::string, std::vector<QPDFObjGen>> firstOfKind;
  std::unordered_map<uint64_t, QPDFObjGen> keptFor;
  std::vector<QPDFObjGen> copies;
  // Only streams of one kind and one stored length can be copies of each other: the others are
  // never read.
  struct Mergeable {
    QPDFObjectHandle object;
    StreamKind kind;
    long long length;
  };
  std::vector<Mergeable> mergeable;
  std::unordered_map<std::string, size_t> sameLength;
  const auto lengthKey = [](const Mergeable& m) { return std::string(1, static_cast<char>(m.kind)) + std::to_string(m.length); };
  for (QPDFObjectHandle object : qpdf.getAllObjects()) {
    if (!object.isStream() || excluded.contains(objectKey(object.getObjGen()))) continue;
    std::optional<StreamKind> kind = mergeableKind(object, roles);
    if (!kind) continue;
    QPDFObjectHandle length = object.getDict().getKey("/Length");
    mergeable.push_back({object, *kind, length.isInteger() ? length.getIntValue() : -1});
    ++sameLength[lengthKey(mergeable.back())];
  }
  for (const Mergeable& m : mergeable) {
    if (sameLength[lengthKey(m)] < 2) continue;
    QPDFObjectHandle object = m.object;
    const uint64_t key = objectKey(object.getObjGen());
    auto hashed = byteHashes.find(key);
    if (hashed == byteHashes.end()) {
      try {
        std::shared_ptr<Buffer> data = object.getRawStreamData();
        hashed = byteHashes.emplace(key, std::hash<std::string_view>{}(bufferText(*data))).first;
      } catch (const std::exception&) {
        continue;  // unreadable data is left as it is
      }
    }
    std::string identity = std::string(1, static_cast<char>(m.kind)) + std::to_string(hashed->second) + dictionaryText.of(object);
    std::vector<QPDFObjGen>& earlier = firstOfKind[identity];
    bool merged = false;
    for (const QPDFObjGen& candidate : earlier) {
      if (sameStoredBytes(qpdf.getObject(candidate), object)) {
        keptFor.emplace(key, candidate);
        copies.push_back(object.getObjGen());
        merged = true;
        break;
      }
    }
    if (!merged) earlier.push_back(object.getObjGen());
  }
  if (keptFor.empty()) return 0;
  redirectReferences(qpdf, keptFor);
  for (const QPDFObjGen& copy : copies) qpdf.replaceObject(copy, QPDFObjectHandle::newNull());
  return copies.size();
}

}  // namespace

size_t mergeIdenticalStreams(QPDF& qpdf) {
  std::unordered_set<uint64_t> excluded = streamsNeverMerged(qpdf);
  std::unordered_map<uint64_t, size_t> byteHashes;  // stored bytes do not change between passes
  size_t merged = 0;
  while (size_t copies = mergeOnce(qpdf, excluded, byteHashes)) merged += copies;
  return merged;
}

}  // namespace corvex::engine::optimize
