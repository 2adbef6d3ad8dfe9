/*
 * Opens a ZIP held in memory with libzip and returns each entry's name and full bytes in stored
 * order. It throws std::runtime_error when the archive cannot be opened or when an entry cannot be
 * read whole.
 */
#include "tests/core/pages/zip_entries.h"

#include <zip.h>

#include <memory>
#include <stdexcept>

namespace corvex::testing {

std::vector<ZipEntry> readZipEntries(std::span<const uint8_t> archive) {
  zip_error_t error;
  zip_error_init(&error);
  // The argument 0 tells libzip not to free the buffer, so archive must stay alive while the zip
  // is open, which it does until this function returns.
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  if (!zip) {
    // After a failed open, the source still belongs to the caller and must be freed here.
    if (source) zip_source_free(source);
    const std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw std::runtime_error("not a ZIP archive: " + reason);
  }
  // zip_discard closes the archive without writing anything back.
  std::unique_ptr<zip_t, decltype(&zip_discard)> owned(zip, zip_discard);
  std::vector<ZipEntry> entries;
  for (zip_int64_t index = 0; index < zip_get_num_entries(zip, 0); ++index) {
    zip_stat_t stat;
    zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &stat);
    ZipEntry entry{.name = stat.name, .bytes = std::vector<uint8_t>(stat.size)};
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0), zip_fclose);
    // A short read counts as a failure, so every returned entry holds exactly stat.size bytes.
    if (!file || zip_fread(file.get(), entry.bytes.data(), stat.size) != static_cast<zip_int64_t>(stat.size))
      throw std::runtime_error("unreadable entry " + entry.name);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace corvex::testing
