#pragma once
// The report kinds of request 10. Each reads its parameters from the
// connection's received payload, computes the report and writes its rows
// and end marker into the send buffer. Nothing is stored or changed.
//
// REQUIRES: the shared database lock is held (the report gate took it); the
// dispatch loop ends the request after the handler, and waits for the batch
// the report saw before it sends the reply. Nothing here may take the
// exclusive lock: no updatable cursor, no insert.

#include "engine286/database.h"
#include "records/documents.h"
#include "server/operations/exchange.h"
#include "server/operations/product_order.h"

namespace varnel::reports {

// Per-branch reports.
// "B_SO" (SO), "B_PO" (PO): lets go of the lock once it has gathered what it
// shows, and formats and writes its rows without it; db is the database it
// reads.
template <class Doc> void branchMovement(dbDatabase& db, ProductNameOrder& byName, Exchange& x);
void branchStock(Exchange& x);                          // "B_STOCK"
void branchShortage(Exchange& x);                       // "B_LACK"
void branchWithoutMovement(Exchange& x, bool salesOnly);  // "B_NOACTION", "B_NOSALE"
void productMovement(Exchange& x);                      // "B_PRODUCT"

// Reports over all branches.
// These two let go of the lock once they have gathered what they show, and
// write the rest of the reply (a cross table's many megabytes, the total
// stock's compression) without it; db is the database they read.
template <class Doc> void crossTable(dbDatabase& db, ProductNameOrder& byName, Exchange& x);  // "PO_Q" (PO), "SO_Q" (SO)
void goodsOutDetail(Exchange& x);                       // "SO_PRODUCT"
// "STOCK": the whole reply leaves compressed. False when it could not be
// compressed at all; the session then ends without a reply.
bool allStock(dbDatabase& db, Exchange& x);

}  // namespace varnel::reports
