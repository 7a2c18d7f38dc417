#pragma once
// What staff and the operator are told once the database file can no longer
// be written (dbFileUnwritable: a flush to the disk failed). Nothing the file
// holds can then be trusted to be on disk, so the server stores nothing and
// shows nothing more: every request, reads and logins included, is answered
// -2 and a text, with its session kept, until the server is restarted and
// the file is recovered to the last state that reached the disk. A read is
// refused too because what it would show may include requests whose batch
// never reached the disk and that are gone after the restart.

#include <string>

#include "platform/big5_text.h"
#include "protocol/payload_writer.h"
#include "protocol/reply_status.h"

namespace varnel {

// A request refused because the file can no longer be written.
inline constexpr const char* kFileUnwritableText = "資料庫檔案無法寫入, 請重新啟動伺服器.";
// A request whose batch was being written when the flush failed: what it
// stored may or may not be on disk.
inline constexpr const char* kMaybeNotStoredText = "資料庫檔案無法寫入, 這次的資料可能沒有儲存. 請重新啟動伺服器後查看.";

// -2 and the text, in place of whatever the reply held.
inline void writeUnwritableRefusal(PayloadWriter& out, const char* utf8Text = kFileUnwritableText) {
  out.clear();
  out.putInt(protocol::kRefused);
  out.putText(big5(utf8Text).c_str());
}

}  // namespace varnel
