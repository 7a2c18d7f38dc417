#pragma once
// The greatest numeric product id, kept from request to request, so that a
// product inserted with a blank id is not preceded by a walk over every
// product for it.
//
// The figure belongs to one open of one database and is trusted only while
// nothing it did not see can have changed it:
//   - no object id was freed and nothing was undone since it was taken
//     (dbDatabase::getIdsFreed: a delete, a request or batch rolled back, an
//     open);
//   - the product table holds as many rows as the figure has seen stored;
//   - the product it was read from still holds that id.
// The insert and update rules tell it of every product id they store; an
// update that is then refused is caught by the last test. Whenever it is not
// trusted the products are walked once, reading each id in place, and the
// figure is kept from there.
//
// REQUIRES: the calling thread holds the exclusive database lock.

#include <cstdint>

#include "engine286/file_layout.h"

namespace varnel::rules {

// The greatest product id that is a decimal number (numericId), or -1 when
// none is.
int64_t greatestNumericProductId();
// A product was just inserted with this id; own is its object id.
void productIdInserted(const char* id, oid_t own);
// The product `own` is about to be updated to this id (the update may still
// be refused).
void productIdUpdated(const char* id, oid_t own);

}  // namespace varnel::rules
