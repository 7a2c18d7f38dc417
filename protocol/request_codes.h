#pragma once
// The request codes: the int32 a client sends before a request's payload
// (framing in channel/connection.h). The server's handler table is indexed by
// them; a code outside 0..kRequestCodeCount-1, or 3 and 4, ends the session
// without a reply.

#include <cstdint>

namespace varnel::protocol {

enum RequestCode : int32_t {
  kClientProgram = 0,  // download the compressed client program; no payload, no login
  kLogin = 1,          // log in: i protocol version, i drive serial, t id, t password (login_layout.h)
  kBackupFile = 2,     // download the newest backup archive; no payload
  kGet = 5,            // one record by oid, a product by barcode, or the unread-message count
  kInsert = 6,         // store a new record (documents move stock)
  kUpdate = 7,         // replace a master record under the version check
  kDelete = 8,         // remove a master record or message, or void a document
  kList = 9,           // the rows of a list form, whole or one page
  kReport = 10,        // the rows of a report
  kLogout = 11,        // end the session; no payload, no reply
};

// Entries of the server's handler table (codes 0..11).
inline constexpr int kRequestCodeCount = 12;

// The protocol version a login must carry; any other gets kWrongProtocolVersion.
inline constexpr int32_t kProtocolVersion = 3;

}  // namespace varnel::protocol
