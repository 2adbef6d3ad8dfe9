#pragma once

// Metadata stripping: object-level XMP (images, fonts, pages, forms) is removed; the document's own
// metadata (the catalog's) is kept.

#include <qpdf/QPDF.hh>

#include <cstddef>

namespace corvex::engine::optimize {

// Removes the Metadata entry of every indirect dictionary or stream whose Type is not Catalog, then
// deletes the metadata objects no remaining Metadata entry references. Returns the number of
// entries removed.
size_t stripObjectMetadata(QPDF& qpdf);

}  // namespace corvex::engine::optimize
