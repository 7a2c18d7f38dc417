#pragma once
// Replays a recorded page onto a painter whose coordinates are page pixels
// (the caller scales it: zoom on screen, resolution / 96 on a printer).

#include <QPainter>

#include "platform/print/page_document.h"

namespace varnel::print {

void paintPage(QPainter& painter, const Page& page);

}  // namespace varnel::print
