#pragma once
// The logged-in employee's rights as the client applies them, over the bits
// named in records/employee_rights.h. The client only enables and disables
// actions with them; the server checks every request itself.
//
// No Qt: the forms read these and set their actions.

#include <array>
#include <cstdint>

#include "records/employee_rights.h"

namespace varnel::rights {

// 1 << n for every bit the system gives out.
inline constexpr std::array<int32_t, kRightBitCount> kRightMasks = [] {
  std::array<int32_t, kRightBitCount> masks{};
  for (int n = 0; n < kRightBitCount; ++n) masks[n] = mask(n);
  return masks;
}();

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
