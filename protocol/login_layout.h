#pragma once
// The login request (code 1) and the most it can be:
//   [0] i protocol version  [4] i volume serial  [8] t id  t password
// Its texts are bounded, so that the server knows the longest payload a
// login can have before it reads one: a peer that has not logged in and
// announces more is refused on the length alone, and no connection waits
// for bytes that no login needs.
//
// Its reply:
//   i -3                   the client speaks another protocol version
//   i -2                   the login was checked and failed: unknown id,
//                          wrong password, no login right or another PC (the
//                          reply never says which)
//   i -2, t reason         refused unchecked, for a cause that is no part of
//                          the login (such as too many failed logins from
//                          the address): the text tells the user why, the
//                          same whatever the id and password
//   i employee oid, Employee layout (its password empty), t company name

#include <cstddef>

#include "protocol/text_bounds.h"

namespace varnel::protocol {

// Bytes of each text, without its NUL: the bounds of an employee's id and
// password, so that the login box, which takes no more, can send any
// employee's login. A password is stored only as its hash.
inline constexpr size_t kLoginIdBytes = text_bounds::kEmployeeId;
inline constexpr size_t kLoginPasswordBytes = text_bounds::kEmployeePassword;

// The longest login payload: two int32 and the two texts with their NULs.
inline constexpr size_t kLongestLoginPayload = 4 + 4 + (kLoginIdBytes + 1) + (kLoginPasswordBytes + 1);

}  // namespace varnel::protocol
