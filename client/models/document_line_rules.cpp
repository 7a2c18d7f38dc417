/*
 * Converts a grid cell into the quantity a line is sent with, checking the range before the cast.
 */
#include "client/models/document_line_rules.h"

#include <cmath>

#include "platform/convert_error.h"
#include "platform/number_format.h"

namespace varnel {

int32_t lineQuantity(const std::string& cell) {
  double value = std::trunc(ParseRealText(cell));
  // The range test is negated, so NaN, which fails both comparisons, also throws; 2.9 gives 2 and
  // -2.9 gives -2.
  if (!(value >= INT32_MIN && value <= INT32_MAX)) throw ConvertError::notAnInteger(cell);
  return static_cast<int32_t>(value);
}

}  // namespace varnel
