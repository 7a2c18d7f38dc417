#pragma once
// The text bounds on what a request stores (protocol/text_bounds.h): a new
// or changed record whose text is longer than its field's bound is refused
// with -2 and a message that names the field, and nothing is stored. The
// insert and update handlers call refuseOverlongText right after the record
// is read.
//
// No lock needed: only the record's own texts are looked at.

#include <cstring>
#include <optional>
#include <string>

#include "protocol/reply_status.h"
#include "protocol/text_bounds.h"
#include "server/operations/exchange.h"

namespace varnel {

// "貨品名稱太長 (最多 128 個中文字或 256 個英數字)." for a field's label
// (UTF-8) and bound; a bound of whole kilobytes is written "32 KB". Big5.
std::string textTooLongMessage(const char* label, size_t bound);

// The refusal of the record's first text beyond its bound; none when every
// text fits.
template <class R>
std::optional<std::string> overlongTextRefusal(const R& record) {
  for (const text_bounds::TextField<R>& field : text_bounds::kTextFieldsOf<R>) {
    if (std::strlen(record.*field.member) > field.bound) return textTooLongMessage(field.label, field.bound);
  }
  return std::nullopt;
}

// Writes the refusal (i -2, t message) when the record has a text beyond its
// bound; true when it did.
template <class R>
bool refuseOverlongText(const R& record, Exchange& x) {
  std::optional<std::string> refusal = overlongTextRefusal(record);
  if (!refusal) return false;
  x.out.putInt(protocol::kRefused);
  x.out.putText(refusal->c_str());
  return true;
}

}  // namespace varnel
