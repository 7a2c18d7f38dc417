#pragma once
// The request handlers of the table ServerOperations builds. Each reads its
// payload, takes the exclusive database lock, does its work through cursors
// and writes its reply; the dispatch loop commits and sends. True keeps the
// session.

class WWWconnection;

namespace varnel {

class ServerOperations;
class ProductNameOrder;

bool clientProgramRequest(ServerOperations& ops, WWWconnection* c);  // 0
bool loginRequest(ServerOperations& ops, WWWconnection* c);          // 1
bool backupFileRequest(ServerOperations& ops, WWWconnection* c);     // 2, logged in
bool getRequest(ServerOperations& ops, WWWconnection* c);            // 5, logged in
bool insertRequest(ServerOperations& ops, WWWconnection* c);         // 6, logged in
bool updateRequest(ServerOperations& ops, WWWconnection* c, ProductNameOrder& productOrder);  // 7, logged in
bool deleteRequest(ServerOperations& ops, WWWconnection* c, ProductNameOrder& productOrder);  // 8, logged in
bool listRequest(ServerOperations& ops, WWWconnection* c, ProductNameOrder& productOrder);  // 9, logged in
bool logoutRequest(ServerOperations& ops, WWWconnection* c);         // 11 and every session end

}  // namespace varnel
