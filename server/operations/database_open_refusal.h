#pragma once
// What the operator is told when the server cannot open its database: the
// system's "資料庫開啟錯誤." followed by the file and the cause, in Big5, and
// what to do when the file itself is at fault. A file that is empty or cut
// short is refused, never laid out afresh: its data would be lost unseen.

#include <string>

class tarvoDatabase;

namespace varnel {

// REQUIRES: db.open() just returned false.
std::string databaseOpenRefusal(const tarvoDatabase& db);

}  // namespace varnel
