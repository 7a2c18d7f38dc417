#pragma once
// The client's program-wide state: one of each for the whole run, set by the
// main window's login and read by every form.

#include <cstdint>
#include <string>
#include <vector>

#include "client/models/branch_directory.h"
#include "records/employee.h"

namespace varnel {

class TMainForm;
class TProductListForm;

// The main window; null before it is created and after it is destroyed.
extern TMainForm* MainForm;

// The logged-in employee as fetched after login. Only its integer fields are
// kept (oid, branch, permission and the three rights words); its texts are
// empty. The name is in currentEmployeeName.
extern Employee currentEmployee;
// The employee's name (Big5), shown on new documents and messages.
extern std::string currentEmployeeName;
// The company name the server sent at login (Big5): the main window's title
// and the first line of printouts.
extern std::string companyName;
// "ip:port" of the last login, reused by the reconnection.
extern std::string serverAddress;
// The branches of the chain, loaded at login and after the branch
// maintenance; every branch combo is filled from it (or from a form's copy).
extern BranchDirectory branchDirectory;
// The one product list of the run, made at login with the main window as its
// owner (so freed with it); null until then.
extern TProductListForm* ProductListForm;
// The working directory when the main window was made: where help pages, the
// settings file and the barcode reader's files are looked for.
extern std::string startupDir;

}  // namespace varnel
