#pragma once
// The engine's own texts as the operator reads them. The engine writes its
// errors in English on the standard error stream (engine286/error_report.cpp);
// the server programs install showEngineTextsToOperator() first thing, so that
// each reaches the operator as one line in Traditional Chinese, the engine's
// own words kept in parentheses where they tell more than the translation.
//
// An open failure is written by nobody here: the start-up refuses with its
// own text, which names the file and the cause (database_open_refusal.h).

#include <exception>
#include <string>

namespace varnel {

// UTF-8, without a line break; "" when nothing is to be written. text is what
// the engine would have written itself.
std::string engineTextForOperator(int errorClass, const char* message, int argument, const std::string& text);

// What the operator is told of an exception that ends an action or the
// program: a fault of the database file in its own words, anything else as
// the server's fault with the exception's own words in parentheses. UTF-8.
std::string exceptionTextForOperator(const std::exception& e);

// Installs engineTextForOperator as the engine's text writer for the whole
// process (the standard error stream, one line each).
void showEngineTextsToOperator();

}  // namespace varnel
