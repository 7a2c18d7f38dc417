#pragma once
// What the operator is told when the server cannot open its database: the
// system's "資料庫開啟錯誤." followed by the file and the cause, in Big5, and
// what to do when the file itself is at fault. A file that is empty or cut
// short is refused, never laid out afresh: its data would be lost unseen.

#include <string>

class dbException;
class tarvoDatabase;

namespace varnel {

// REQUIRES: db.open() just returned false.
std::string databaseOpenRefusal(const tarvoDatabase& db);
// REQUIRES: db.open() just raised this: the file could not be written or
// grown while it was laid out or its tables stored, or one of the engine's
// own checks failed on what it holds (larger than a database file can be, a
// stored column of another kind...).
std::string databaseOpenRefusal(const tarvoDatabase& db, const dbException& raised);

}  // namespace varnel
