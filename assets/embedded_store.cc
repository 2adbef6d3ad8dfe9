/*
 * Wraps the bytes linked in between the two pack symbols in a StorePack once, on the first call,
 * and returns that same object on every later call.
 */
#include "assets/embedded_store.h"

extern "C" const unsigned char corvex_store_pack_begin[];
extern "C" const unsigned char corvex_store_pack_end[];

namespace corvex::assets {

const content_store::StorePack& embeddedStore() {
  static const content_store::StorePack store(
      std::span<const uint8_t>(corvex_store_pack_begin, static_cast<size_t>(corvex_store_pack_end - corvex_store_pack_begin)));
  return store;
}

}  // namespace corvex::assets
