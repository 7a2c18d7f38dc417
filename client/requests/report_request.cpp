#include "client/requests/report_request.h"

namespace varnel {

std::optional<Reply> requestReport(ClientSession& session, std::string_view kind, const PayloadWriter& parameters) {
  PayloadWriter payload;
  payload.putText(kind);
  if (!parameters.empty()) payload.putBytes(parameters.data(), parameters.size());
  return session.call(protocol::kReport, payload);
}

}  // namespace varnel
