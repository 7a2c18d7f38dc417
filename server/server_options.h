#pragma once
// The command line both server programs take, read into ServerStartOptions:
//   --port=N               listen on N instead of the stored port (0: any free port)
//   --listen=HOST          listen address; "localhost" (the default) means every interface
//   --request-timeout=S    seconds a silent session is kept (default 60)
//   --max-client=N         simultaneous clients instead of the stored ServerSetup.maxClient
//   --messages-per-sender=N        staff messages one employee may keep (default 2000; 0: no bound)
//   --message-bytes-per-sender=N   bytes of those messages together (default 16 MiB; 0: no bound)
//   --admin-password=TEXT  the first-run administrator's password (VARNEL_ADMIN_PASSWORD; default QUILT),
//                          stored as the login dialog sends it (server/operations/admin_password.h)
//   --company-name=TEXT    the company name sent at login (else the file company.txt)
// The window program also takes "--screenshot FILE", which it reads itself.

#include <string>

#include "server/server_startup.h"

namespace varnel {

enum class ScreenshotOption { Refused, Skipped };

// Empty when every option was understood; else what to tell the user.
std::string parseServerOptions(int argc, char** argv, ServerStartOptions& options, ScreenshotOption screenshot);

}  // namespace varnel
