#pragma once
// The logged-in employee's rights as the client applies them: each of the
// four rights words of Employee is a bit set, bit n tested with the mask
// 1 << n (kRightMasks). The client only enables and disables actions with
// them; the server checks every request itself.
//
//   permission        0 login (and the menu's branch button), 1 goods in (and
//                     the employee button), 2 goods out (and the category
//                     button), 3 transfers, 4 products, 5 settings menu
//   insertPermission  0 goods in, 1 goods out, 2 transfers, 3 products
//   updatePermission  0 products (the editor's save)
//   deletePermission  0 goods in, 1 goods out, 2 transfers (void), 3 products
//
// No Qt: the forms read these and set their actions.

#include <array>
#include <cstdint>

namespace varnel::rights {

// 1 << n for n = 0..16; the first-run administrator holds all of them (0x1FFFF).
inline constexpr std::array<int32_t, 17> kRightMasks = [] {
  std::array<int32_t, 17> masks{};
  for (int n = 0; n < 17; ++n) masks[n] = int32_t{1} << n;
  return masks;
}();
inline constexpr int32_t kAllRights = 0x1FFFF;

inline constexpr bool hasBit(int32_t word, int bit) { return (word & kRightMasks[bit]) != 0; }

// permission bits.
inline constexpr int kLoginBit = 0;
inline constexpr int kGoodsInBit = 1;
inline constexpr int kGoodsOutBit = 2;
inline constexpr int kTransferBit = 3;
inline constexpr int kProductBit = 4;
inline constexpr int kSettingBit = 5;
// The settings menu's buttons share the low permission bits.
inline constexpr int kMaintainBranchesBit = 0;
inline constexpr int kMaintainEmployeesBit = 1;
inline constexpr int kMaintainCategoriesBit = 2;

// The document lists: goods in, goods out, transfers; the bit of their
// insert and delete (void) rights.
enum DocumentKind { goodsIn = 0, goodsOut = 1, transfer = 2 };
// The product list's bit in insertPermission and deletePermission.
inline constexpr int kProductListBit = 3;
// The product list's bit in updatePermission.
inline constexpr int kProductUpdateBit = 0;

struct EmployeeRights {
  int32_t permission = 0;
  int32_t insertPermission = 0;
  int32_t updatePermission = 0;
  int32_t deletePermission = 0;

  // The main window's actions.
  bool goodsInList() const { return hasBit(permission, kGoodsInBit); }
  bool goodsOutList() const { return hasBit(permission, kGoodsOutBit); }
  bool transferList() const { return hasBit(permission, kTransferBit); }
  bool productList() const { return hasBit(permission, kProductBit); }
  bool settingMenu() const { return hasBit(permission, kSettingBit); }

  // The settings menu's buttons.
  bool branchMaintenance() const { return hasBit(permission, kMaintainBranchesBit); }
  bool employeeMaintenance() const { return hasBit(permission, kMaintainEmployeesBit); }
  bool categoryMaintenance() const { return hasBit(permission, kMaintainCategoriesBit); }

  // The document lists' insert and void actions.
  bool insertDocument(DocumentKind kind) const { return hasBit(insertPermission, kind); }
  bool voidDocument(DocumentKind kind) const { return hasBit(deletePermission, kind); }

  // The product list's actions (update also the product editor's save).
  bool insertProduct() const { return hasBit(insertPermission, kProductListBit); }
  bool updateProduct() const { return hasBit(updatePermission, kProductUpdateBit); }
  bool deleteProduct() const { return hasBit(deletePermission, kProductListBit); }
};

}  // namespace varnel::rights
