#pragma once

#include "core/content_store/store_pack.h"

namespace corvex::assets {

// The content store linked into this program: the editor, PDF.js and our icons.
const content_store::StorePack& embeddedStore();

}  // namespace corvex::assets
