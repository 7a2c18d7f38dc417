#pragma once
// The report request (code 10): the rows of a report.
//   request  t kind, then the kind's parameters
//   reply    rows at once (no status), ended by the kind's end marker: an
//            empty text, or int32 0 for the dated kinds; "STOCK" travels
//            compressed
// The report forms read the rows from the reply with a PayloadReader.
//
// No Qt.

#include <optional>
#include <string_view>

#include "client/session/client_session.h"

namespace varnel {

std::optional<Reply> requestReport(ClientSession& session, std::string_view kind,
                                   const PayloadWriter& parameters = PayloadWriter());

}  // namespace varnel
