/*
 * Registers three screen openers in the shared upperScreens table. Each opener builds its form on
 * the stack, gives it the borrowed connection, and shows it modally, so the form is destroyed when
 * the screen closes.
 */
#include "client/client_screens.h"

#include "client/forms/client_globals.h"
#include "client/forms/main_form.h"
#include "client/forms/upper_screens.h"
#include "client/messages/emp_msg_list_form.h"
#include "client/models/branch_directory.h"
#include "client/reports/branch_report_form.h"
#include "client/reports/summary_report_form.h"

namespace varnel {

void installClientScreens() {
  UpperScreens& screens = upperScreens();
  screens.branchReport = [](TMainForm& main) {
    TBranchReportForm report(&main);
    report.connection = &main.connection;
    report.setBranches(branchDirectory);
    // The branch combo starts on the logged-in employee's branch, as chosen for the branch report.
    report.branch->setItemIndex(preselectedBranchIndex(BranchListUse::branchReport, branchDirectory,
                                                       int32_t(currentEmployee.branch.getOid())));
    report.showModal();
  };
  screens.messageList = [](TMainForm& main) {
    TEmpMsgListForm list(&main);
    list.connection = &main.connection;
    // The main window runs the list and is given the first page fetch to call.
    main.runMessageList(list, [&list] { list.fetchPage(); });
  };
  screens.summaryReport = [](QWidget* owner, ClientSession& connection) {
    TReportForm report(owner);
    report.connection = &connection;
    report.showModal();
  };
}

}  // namespace varnel
