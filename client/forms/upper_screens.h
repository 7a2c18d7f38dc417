#pragma once
// The screens above this floor that the main window and the settings menu
// open: the report forms and the staff-message list. The program installs
// them before the main window is shown (client/client_screens.h), so this
// floor never includes the ones above it. An action whose screen is not
// installed does nothing.
//
// Each opener makes its form, shows it modally and frees it.

#include <functional>

class QWidget;

namespace varnel {

class ClientSession;
class TMainForm;

struct UpperScreens {
  // "倉庫報表 F10": the branch report over the main window's connection.
  std::function<void(TMainForm& main)> branchReport;
  // "員工信息 F9": the staff-message list, run through TMainForm::runMessageList.
  std::function<void(TMainForm& main)> messageList;
  // The settings menu's "報表": the summary report.
  std::function<void(QWidget* owner, ClientSession& connection)> summaryReport;
};

// The one set of the run.
UpperScreens& upperScreens();

}  // namespace varnel
