#pragma once
// The bits of an Employee's four rights words, named once for both programs:
// the server checks every request against them, the client enables its
// actions with them. Bit n of a word is tested with the mask 1 << n.
//
//   permission        0 login (and the settings menu's branch button),
//                     1 goods in (and the employee button), 2 goods out (and
//                     the category button), 3 transfers, 4 products,
//                     5 settings menu (stock corrections, backups)
//   insertPermission  0 goods in, 1 goods out, 2 transfers, 3 products
//   updatePermission  0 products
//   deletePermission  0 goods in, 1 goods out, 2 transfers (void), 3 products
//
// Stored data: these numbers must never change.

#include <cstdint>

namespace varnel::rights {

inline constexpr int32_t mask(int bit) { return int32_t{1} << bit; }
inline constexpr bool hasBit(int32_t word, int bit) { return (word & mask(bit)) != 0; }

// Every bit the system gives out (0..16); the first-run administrator holds them all.
inline constexpr int kRightBitCount = 17;
inline constexpr int32_t kAllRights = 0x1FFFF;

// permission bits.
inline constexpr int kLoginBit = 0;
inline constexpr int kGoodsInBit = 1;
inline constexpr int kGoodsOutBit = 2;
inline constexpr int kTransferBit = 3;
inline constexpr int kProductBit = 4;
inline constexpr int kSettingBit = 5;
// The settings menu's buttons share the low permission bits, under kSettingBit.
inline constexpr int kMaintainBranchesBit = 0;
inline constexpr int kMaintainEmployeesBit = 1;
inline constexpr int kMaintainCategoriesBit = 2;

// The stock documents: their bit in insertPermission and deletePermission;
// their list's bit in permission is 1 + the kind.
enum DocumentKind { goodsIn = 0, goodsOut = 1, transfer = 2 };
inline constexpr int documentListBit(DocumentKind kind) { return kGoodsInBit + kind; }
// The products' bit in insertPermission and deletePermission.
inline constexpr int kProductListBit = 3;
// The products' bit in updatePermission.
inline constexpr int kProductUpdateBit = 0;

}  // namespace varnel::rights
