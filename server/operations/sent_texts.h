#pragma once
// Stored texts as a reply sends them: within their bounds
// (protocol/text_bounds.h), so every reply fits what a client takes. A file
// written before the bounds may hold a longer text; it is cut at a character
// boundary as it is sent, never in the file, and the log says so
// (cut_text_log.h). An update the client sends back with the cut text then
// stores it within its bound.
//
// One SentTexts serves one reply: a cut text is kept here, so what fit()
// and fitted() hand back lives as long as this object or the record they
// were given, whichever is shorter.
//
// REQUIRES: a database lock is held (the records are fetched); the shared
// one will do.

#include <cstdint>
#include <deque>
#include <string>

#include "protocol/text_bounds.h"
#include "records/branch.h"
#include "records/employee.h"
#include "server/operations/cut_text_log.h"

namespace varnel {

class SentTexts {
 public:
  explicit SentTexts(CutTextLog& log) : log(log) {}
  SentTexts(const SentTexts&) = delete;
  SentTexts& operator=(const SentTexts&) = delete;

  // One text of a stored record: fit(product, &Product::name).
  template <class R>
  const char* fit(const R& record, const char* R::*member) {
    return fit(record.*member, text_bounds::fieldOf(member), record.oid);
  }

  // A copy of the record with every text within its bound.
  template <class R>
  R fitted(const R& record) {
    R shown = record;
    for (const text_bounds::TextField<R>& field : text_bounds::kTextFieldsOf<R>) {
      shown.*field.member = fit(record.*field.member, field, record.oid);
    }
    return shown;
  }

  // The current name of the referenced record, within its bound; "" when it
  // is gone (record_lookup.h).
  std::string branchName(dbReference<Branch> ref);
  std::string employeeName(dbReference<Employee> ref);

 private:
  template <class R>
  const char* fit(const char* text, const text_bounds::TextField<R>& field, int32_t oid) {
    return fitText(text, field.bound, field.name, oid);
  }
  const char* fitText(const char* text, size_t bound, const char* fieldName, int32_t oid);

  CutTextLog& log;                // borrowed
  std::deque<std::string> cuts;   // the cut copies handed out (stable: a deque)
};

}  // namespace varnel
