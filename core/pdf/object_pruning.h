#pragma once

#include <qpdf/QPDF.hh>

#include <cstddef>

namespace corvex::pdf {

// Deletes every indirect object that cannot be reached from the trailer's Root, Info or Encrypt
// (by object and generation number) and returns how many were deleted.
size_t pruneUnreachablePdfObjects(QPDF& qpdf);

}  // namespace corvex::pdf
