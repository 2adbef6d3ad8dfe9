// Copies one face out of a font collection (.ttc) into a standalone OpenType file: the face whose
// family name (name id 1) is FAMILY, with every table as it is (nothing subset or re-encoded).
// Used at build time for the CJK faces, which Debian ships only as collections.
#include <hb-ot.h>
#include <hb.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/util/file_io.h"

namespace {

struct BlobDeleter {
  void operator()(hb_blob_t* blob) const { hb_blob_destroy(blob); }
};
struct FaceDeleter {
  void operator()(hb_face_t* face) const { hb_face_destroy(face); }
};
using Blob = std::unique_ptr<hb_blob_t, BlobDeleter>;
using Face = std::unique_ptr<hb_face_t, FaceDeleter>;

std::string familyName(hb_face_t* face) {
  char name[256];
  unsigned int size = sizeof name;
  hb_ot_name_get_utf8(face, HB_OT_NAME_ID_FONT_FAMILY, hb_language_from_string("en", -1), &size, name);
  return std::string(name, size);
}

std::vector<hb_tag_t> tableTags(hb_face_t* face) {
  std::vector<hb_tag_t> tags(hb_face_get_table_tags(face, 0, nullptr, nullptr));
  auto count = static_cast<unsigned int>(tags.size());
  hb_face_get_table_tags(face, 0, &count, tags.data());
  tags.resize(count);
  return tags;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: corvex-font-extract COLLECTION FAMILY OUTPUT\n";
    return 2;
  }
  const Blob collection(hb_blob_create_from_file_or_fail(argv[1]));
  if (!collection) {
    std::cerr << "corvex-font-extract: cannot read " << argv[1] << "\n";
    return 1;
  }
  const unsigned int faces = hb_face_count(collection.get());
  for (unsigned int index = 0; index < faces; ++index) {
    const Face face(hb_face_create(collection.get(), index));
    if (familyName(face.get()) != argv[2]) continue;
    const Face built(hb_face_builder_create());
    for (const hb_tag_t tag : tableTags(face.get())) {
      const Blob table(hb_face_reference_table(face.get(), tag));
      hb_face_builder_add_table(built.get(), tag, table.get());
    }
    const Blob result(hb_face_reference_blob(built.get()));
    unsigned int length = 0;
    const auto* data = reinterpret_cast<const uint8_t*>(hb_blob_get_data(result.get(), &length));
    if (length == 0) break;
    try {
      corvex::util::writeFileAtomically(argv[3], std::vector<uint8_t>(data, data + length));
    } catch (const std::exception& e) {
      std::cerr << "corvex-font-extract: " << e.what() << "\n";
      return 1;
    }
    return 0;
  }
  std::cerr << "corvex-font-extract: no face \"" << argv[2] << "\" in " << argv[1] << "\n";
  return 1;
}
