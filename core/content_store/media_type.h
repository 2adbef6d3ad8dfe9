#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace corvex::content_store {

// The media type of a served file: by its content's signature where that is recognisable
// (images, fonts, archives, decoder modules), never for ".svg" names; otherwise by the name's
// extension; "application/octet-stream" when neither tells.
std::string_view mediaTypeFor(std::string_view path, std::span<const uint8_t> content);

}  // namespace corvex::content_store
