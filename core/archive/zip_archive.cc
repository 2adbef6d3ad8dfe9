/*
 * Builds a ZIP archive entirely in memory with libzip. An empty buffer source is opened as an
 * archive, and each entry is added from its own bytes with the chosen compression. zip_close then
 * writes the finished archive into that buffer source, which is stat'ed, opened and read back into
 * a vector. libzip failures are reported through fail as one corvex::Error.
 */
#include "core/archive/zip_archive.h"

#include <zip.h>

#include <memory>

#include "core/util/error.h"

namespace corvex::archive {

std::vector<uint8_t> zipArchive(const std::vector<ArchiveEntry>& entries) {
  auto fail = [](zip_error_t* error) {
    // The reason is copied before zip_error_fini frees the text it came from.
    const std::string reason = zip_error_strerror(error);
    zip_error_fini(error);
    throw Error("Could not build the ZIP archive: " + reason + ".");
  };
  zip_error_t error;
  zip_error_init(&error);
  // The archive is written into a memory source kept alive past zip_close to read it back.
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> buffer(zip_source_buffer_create(nullptr, 0, 0, &error), zip_source_free);
  if (!buffer) fail(&error);
  zip_t* archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error);
  if (!archive) fail(&error);
  // The extra reference means zip_close, which drops the archive's reference to the source, leaves
  // the buffer readable; the unique_ptr drops the last one.
  zip_source_keep(buffer.get());
  for (const ArchiveEntry& entry : entries) {
    // With freep 0, libzip neither copies nor frees the entry's bytes, so they must stay valid
    // until zip_close reads them.
    zip_source_t* data = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    const zip_int64_t index = data ? zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8) : -1;
    // store writes the entry without compression; every other value deflates it.
    const zip_int32_t method = entry.compression == ZipCompression::store ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    if (index < 0 || zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, 0) < 0) {
      if (data && index < 0) zip_source_free(data);
      if (data) zip_source_free(data);
      // The archive's error is copied into the local record before zip_discard frees the archive.
      zip_error_set(&error, zip_error_code_zip(zip_get_error(archive)), zip_error_code_system(zip_get_error(archive)));
      zip_discard(archive);
      fail(&error);
    }
  }
  if (zip_close(archive) < 0) {
    zip_error_set(&error, zip_error_code_zip(zip_get_error(archive)), zip_error_code_system(zip_get_error(archive)));
    zip_discard(archive);
    fail(&error);
  }
  std::vector<uint8_t> bytes;
  zip_stat_t size;
  // The stat gives the finished archive's size, and the source has to be opened before it can be
  // read.
  if (zip_source_stat(buffer.get(), &size) < 0 || zip_source_open(buffer.get()) < 0) {
    zip_error_set(&error, zip_error_code_zip(zip_source_error(buffer.get())), zip_error_code_system(zip_source_error(buffer.get())));
    fail(&error);
  }
  bytes.resize(size.size);
  const zip_int64_t read = zip_source_read(buffer.get(), bytes.data(), bytes.size());
  zip_source_close(buffer.get());
  // A short read throws its own message directly instead of going through fail.
  if (read != static_cast<zip_int64_t>(bytes.size())) throw Error("Could not build the ZIP archive: it could not be read back.");
  zip_error_fini(&error);
  return bytes;
}

}  // namespace corvex::archive
