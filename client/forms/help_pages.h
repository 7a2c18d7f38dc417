#pragma once
// The client's help pages under "client_help" (opened with
// openClientHelpPage), by the screens that open them.

namespace varnel::help_page {

inline constexpr const char* index = "index.htm";                // main window, login dialog
inline constexpr const char* login = "login.htm";                // server-address dialog
inline constexpr const char* setting = "setting.htm";            // settings and maintenance lists
inline constexpr const char* product = "product.htm";            // product list and editor
inline constexpr const char* po = "po.htm";                      // goods in
inline constexpr const char* so = "so.htm";                      // goods out
inline constexpr const char* shift = "shift.htm";                // transfers
inline constexpr const char* message = "message.htm";            // staff messages
inline constexpr const char* branchReport = "branchReport.htm";  // branch and movement reports

}  // namespace varnel::help_page
