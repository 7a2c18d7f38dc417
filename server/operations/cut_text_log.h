#pragma once
// The log lines of stored texts the server cut as it sent them (a file
// written before the text bounds may hold a longer text; sent_texts.h cuts
// it). Each field of a record is logged once while the server runs: a list
// that the message poll reloads every few seconds would otherwise fill the
// log with the same line.
//
// Thread-safe: handlers of every worker note their cuts here.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace varnel {

class ServerLog;

class CutTextLog {
 public:
  explicit CutTextLog(ServerLog& log) : log(log) {}
  CutTextLog(const CutTextLog&) = delete;
  CutTextLog& operator=(const CutTextLog&) = delete;

  // The text of `field` ("Product.name") of the record `oid`, `length`
  // bytes long, was sent cut to at most `bound`: logs it the first time.
  void note(const char* field, int32_t oid, size_t length, size_t bound);

 private:
  ServerLog& log;               // borrowed
  std::mutex guard;             // guards logged
  std::set<std::string> logged;  // "field oid" of every cut logged so far
};

}  // namespace varnel
