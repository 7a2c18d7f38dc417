#pragma once
// The request handlers of the table ServerOperations builds. Each decodes its
// request from the exchange's bytes, takes the exclusive database lock (the
// get and list handlers run under the shared lock their gate took), does
// its work through cursors and encodes its reply into the exchange; the
// dispatch loop commits and sends. The downloads write straight to the
// connection's socket instead. True keeps the session.

class WWWconnection;

namespace varnel {
struct Exchange;
}

namespace varnel {

class ServerOperations;

bool clientProgramRequest(ServerOperations& ops, WWWconnection* c);  // 0
bool loginRequest(ServerOperations& ops, Exchange& x);          // 1
bool backupFileRequest(ServerOperations& ops, WWWconnection* c);     // 2, logged in
bool getRequest(ServerOperations& ops, Exchange& x);            // 5, logged in, reads only
bool insertRequest(ServerOperations& ops, Exchange& x);         // 6, logged in
bool updateRequest(ServerOperations& ops, Exchange& x);         // 7, logged in
bool deleteRequest(ServerOperations& ops, Exchange& x);         // 8, logged in
bool listRequest(ServerOperations& ops, Exchange& x);           // 9, logged in, reads only
bool logoutRequest(ServerOperations& ops, Exchange& x);         // 11 and every session end

// Before the lock of an insert (6) and an update (7) of an employee: hash the
// password the request carries (x.passwordAhead), so that the handler stores
// it without PBKDF2's cost under the lock. Anything else, or a payload that
// does not read, is left for the handler.
void hashInsertedPasswordAhead(Exchange& x);
void hashUpdatedPasswordAhead(Exchange& x);

}  // namespace varnel
