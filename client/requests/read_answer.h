#pragma once
// What a read (a list, a report, a get) came back with, one of three:
// - answered: the value asked for, read whole from its reply;
// - refused: the server answered -2 in place of the value, with the reason
//   it gave (its database file can no longer be written, a search it
//   stopped) or none (a record that is not there);
// - no answer: no reply came, or the reply did not read.
// A screen tells a refusal by the server's reason and says
// "無法連線, 請從新連線." only when no answer came: reconnecting cannot mend
// what the server refused.
//
// It reads as an optional of the value: true, * and -> when answered.
//
// No Qt. Texts are Big5.

#include <optional>
#include <string>
#include <utility>

#include "client/session/reply.h"

namespace varnel {

template <class Value>
class ReadAnswer {
 public:
  // No answer.
  ReadAnswer() = default;
  ReadAnswer(std::nullopt_t) {}
  // Answered.
  ReadAnswer(Value value) : value_(std::move(value)) {}
  ReadAnswer(std::optional<Value> value) : value_(std::move(value)) {}
  // Refused, with the server's reason ("" when it gave none).
  static ReadAnswer refusedWith(std::string reason) {
    ReadAnswer answer;
    answer.refused_ = true;
    answer.refusal_ = std::move(reason);
    return answer;
  }
  // The same outcome for a value of another type (none when this one has a
  // value: the caller converts it).
  template <class Other>
  static ReadAnswer failureOf(const ReadAnswer<Other>& other) {
    return other.refused() ? refusedWith(other.refusal()) : ReadAnswer();
  }

  bool has_value() const { return value_.has_value(); }
  explicit operator bool() const { return value_.has_value(); }
  Value& operator*() { return *value_; }
  const Value& operator*() const { return *value_; }
  Value* operator->() { return &*value_; }
  const Value* operator->() const { return &*value_; }

  bool refused() const { return refused_; }
  // The server's reason for a refusal; "" otherwise.
  const std::string& refusal() const { return refusal_; }

 private:
  std::optional<Value> value_;  // set exactly when answered
  bool refused_ = false;
  std::string refusal_;
};

// The refusal a reply is, when it is one: i -2 and at most one text that
// ends the reply. No list, report or record reply begins so (a count or a
// total is never negative, a row's first text is a number, a movement is
// never dated -2 alone), so it is told apart from every answer before the
// answer is read. None for any other reply.
std::optional<std::string> refusalOf(const Reply& reply);

// What a screen says when a read gave no value: the server's reason for a
// refusal, else `usual` (Big5): "無法連線, 請從新連線." when none is given.
std::string failureText(const std::string& refusal);
std::string failureText(const std::string& refusal, const std::string& usual);
template <class Value>
std::string failureText(const ReadAnswer<Value>& answer) {
  return failureText(answer.refusal());
}
template <class Value>
std::string failureText(const ReadAnswer<Value>& answer, const std::string& usual) {
  return failureText(answer.refusal(), usual);
}

}  // namespace varnel
