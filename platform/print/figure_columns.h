#pragma once
// A printed figure is never cut: a figure cut at its left edge reads as
// another number ("2,147,483,647" as "47,483,647"), where a cut name still
// reads as a cut name. Before a grid copy is printed, every column that holds
// a figure (a number as the forms show one: "-2,147,483,648", "1,234.50") is
// widened until its widest figure fits whole in a printed cell. When the grid
// fitted the width it is printed in and the widening would push a column off
// it, the columns without figures give the width back, the widest first and
// none below kNarrowestTextColumn, so that the grid still prints on its page.
//
// Columns of 5 pixels or less (the object-id columns, hidden or dropped by
// the export) are left as they are.

#include <string>

#include "platform/number_format.h"
#include "platform/print/grid_snapshot.h"

namespace varnel::print {

inline constexpr int kNarrowestTextColumn = 60;

// A number as the forms show one (platform/number_format.h).
using varnel::isFigureText;

// available: the width from the grid's left edge to the page's printable
// right edge, in page pixels.
void widenFigureColumns(GridSnapshot& grid, double available);

}  // namespace varnel::print
