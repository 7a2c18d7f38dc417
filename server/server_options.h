#pragma once
// The command line both server programs take, read into ServerStartOptions.
// The options and their one-line descriptions are the table of
// server_options.cpp, which --help prints; a new option is added there. A
// value follows its option after "=" or as the next argument ("--port=8153"
// or "--port 8153"). --help (or -h) and --version ask only for a text: the
// program prints it and ends without serving, whatever else the command line
// holds. Every text is the operator's: Traditional Chinese, in UTF-8 as the
// terminal shows it.
//
// The administrator's password is only read here: whether the login dialog
// can send it matters only to a first run, so ServerStartup judges it there.
// A company name is judged here, as it is used on every run, and so is the
// listener's host: one the listener could not find its address for is
// refused before anything is opened.

#include <optional>
#include <string>

#include "server/server_startup.h"

namespace varnel {

// Whether the program takes "--screenshot=FILE" (the window program reads the
// file itself, so the parser only checks the option's form) or refuses it
// (the headless program).
enum class ScreenshotOption { Refused, Skipped };

// --help, -h or --version anywhere on the command line: prints the help or
// the version on the standard output and returns the status 0; empty when
// neither is asked for. Needs no display, so it comes before the window's
// application.
std::optional<int> answerHelpOrVersion(int argc, char** argv, const std::string& program,
                                       ScreenshotOption screenshot);

// Empty when every option was understood; else what to tell the user (UTF-8):
// the option and, for a number, the range it must lie in.
std::string parseServerOptions(int argc, char** argv, ServerStartOptions& options, ScreenshotOption screenshot);

// The --help text: a usage line, then one line for each option. UTF-8.
std::string serverOptionsHelp(const std::string& program, ScreenshotOption screenshot);
// The --version text: the program's name and the protocol version it speaks.
std::string serverVersionText(const std::string& program);

}  // namespace varnel
