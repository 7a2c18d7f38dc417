/*
 * Defines the program-wide state; pointers start null and texts start empty until login fills
 * them.
 */
#include "client/forms/client_globals.h"

namespace varnel {

TMainForm* MainForm = nullptr;
Employee currentEmployee;
std::string currentEmployeeName;
std::string companyName;
std::string serverAddress;
BranchDirectory branchDirectory;
TProductListForm* ProductListForm = nullptr;
std::string startupDir;

}  // namespace varnel
