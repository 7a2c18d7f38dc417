/*
 * Wraps the staff-message requests. A page comes through the list request and readMessagePage,
 * while get, insert, update and delete go through the shared request helpers with the EmpMsg kind.
 */
#include "client/requests/message_requests.h"

#include "client/requests/get_request.h"
#include "client/requests/insert_request.h"
#include "client/requests/list_request.h"
#include "client/requests/reply_texts.h"
#include "protocol/list_rows.h"
#include "protocol/payload_reader.h"
#include "protocol/protocol_error.h"
#include "protocol/record_kinds.h"

namespace varnel {

ReadAnswer<MessagePage> requestMessagePage(ClientSession& session, const MessagePageQuery& query) {
  PayloadWriter parameters;
  // The parameters are written in the order selector, from, to, condition, start, after the kind
  // that requestList puts first.
  parameters.putInt(query.selector);
  parameters.putInt(query.from);
  parameters.putInt(query.to);
  parameters.putText(query.condition);
  parameters.putInt(query.start);
  std::optional<Reply> reply = requestList(session, kinds::kEmpMsg, kMessagePageLimit, parameters);
  if (!reply) return std::nullopt;
  if (std::optional<std::string> refusal = refusalOf(*reply)) return ReadAnswer<MessagePage>::refusedWith(*refusal);
  return readMessagePage(*reply);
}

std::optional<MessagePage> readMessagePage(const Reply& reply) {
  MessagePage page;
  try {
    PayloadReader in = reply.reader();
    page.total = in.getInt();
    if (page.total < 0) return std::nullopt;
    // For example, a reply holding only i 0 gives total 0, with no rows and nobody online.
    if (page.total == 0 && in.atEnd()) return page;  // an employee the server no longer has
    MessageRow row;
    while (readRow(row, in)) {
      // wholeNumberText turns the row's text oid into an integer; an oid that is no number makes
      // the whole page none.
      page.rows.push_back({wholeNumberText(row.oid), row.transDate, row.fromName, row.toName, row.firstLine});
    }
    OnlineRow online;
    while (readRow(online, in)) page.online.push_back({wholeNumberText(online.employeeOid), online.name});
    // Bytes left over after both lists mean the reply does not read as a page.
    if (!in.atEnd()) return std::nullopt;
  } catch (const ProtocolError&) {
    return std::nullopt;
  }
  return page;
}

ReadAnswer<Received<EmpMsg>> requestMessage(ClientSession& session, int32_t oid) {
  return getRecord<EmpMsg>(session, kinds::kEmpMsg, oid);
}

InsertAnswer insertMessage(ClientSession& session, const EmpMsg& message) {
  PayloadWriter body;
  writeRecord(message, body);
  return requestInsert(session, kinds::kEmpMsg, body);
}

UpdateAnswer updateMessage(ClientSession& session, int32_t oid, const EmpMsg& message) {
  return updateRecord(session, kinds::kEmpMsg, oid, message);
}

DeleteAnswer deleteMessage(ClientSession& session, int32_t oid, int32_t employeeOid) {
  return requestDelete(session, kinds::kEmpMsg, oid, employeeOid);
}

}  // namespace varnel
