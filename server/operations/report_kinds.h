#pragma once
// The report kinds of request 10. Each reads its parameters from the
// connection's received payload, computes the report and writes its rows
// and end marker into the send buffer. Nothing is stored or changed.
//
// REQUIRES: the exclusive database lock is held (the report handler took it
// after reading the kind); the dispatch loop commits after the handler.

#include "records/documents.h"

class WWWconnection;

namespace varnel::reports {

// Per-branch reports.
template <class Doc> void branchMovement(WWWconnection& c);  // "B_SO" (SO), "B_PO" (PO)
void branchStock(WWWconnection& c);                          // "B_STOCK"
void branchShortage(WWWconnection& c);                       // "B_LACK"
void branchWithoutMovement(WWWconnection& c, bool salesOnly);  // "B_NOACTION", "B_NOSALE"
void productMovement(WWWconnection& c);                      // "B_PRODUCT"

// Reports over all branches.
template <class Doc> void crossTable(WWWconnection& c);      // "PO_Q" (PO), "SO_Q" (SO)
void goodsOutDetail(WWWconnection& c);                       // "SO_PRODUCT"
// "STOCK": the whole reply leaves compressed. False when it could not be
// compressed at all; the session then ends without a reply.
bool allStock(WWWconnection& c);

}  // namespace varnel::reports
