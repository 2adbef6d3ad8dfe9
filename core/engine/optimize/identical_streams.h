#pragma once

// Identical streams (images and their soft masks, Form XObjects, embedded font programs, ICC
// profiles) are merged into one object: every reference to a copy points at the first one, and the
// copies are no longer written. Merged documents repeat the same logo or font on every page.

#include <qpdf/QPDF.hh>

#include <cstddef>

namespace corvex::engine::optimize {

// Two streams are identical when their stored bytes and their dictionaries (references compared
// by object, after merging) are. Returns the number of copies that now point at another object.
size_t mergeIdenticalStreams(QPDF& qpdf);

}  // namespace corvex::engine::optimize
