#pragma once
// The rights of the employee a session acts for, read fresh from the database
// on every request, as the client's menus combine the four rights words.
// Bit 0 of `permission` is the login right itself and grants nothing more.
//
// REQUIRES: the calling thread holds the exclusive database lock.

#include <cstdint>

namespace varnel {

struct EmployeeRights {
  bool exists = false;  // the employee is still stored
  int32_t permission = 0;
  int32_t insertPermission = 0;
  int32_t updatePermission = 0;
  int32_t deletePermission = 0;

  static bool bit(int32_t word, int n) { return ((word >> n) & 1) != 0; }

  // Goods in (0), goods out (1), transfers (2): the menu bit and the list's
  // insert or void bit.
  bool mayInsertDocument(int kind) const { return exists && bit(permission, 1 + kind) && bit(insertPermission, kind); }
  bool mayVoidDocument(int kind) const { return exists && bit(permission, 1 + kind) && bit(deletePermission, kind); }
  bool mayInsertProduct() const { return exists && bit(permission, 4) && bit(insertPermission, 3); }
  bool mayUpdateProduct() const { return exists && bit(permission, 4) && bit(updatePermission, 0); }
  bool mayDeleteProduct() const { return exists && bit(permission, 4) && bit(deletePermission, 3); }
  // The settings menu's buttons: branches (0), employees (1), categories (2).
  bool mayMaintainBranches() const { return exists && bit(permission, 5) && bit(permission, 0); }
  bool mayMaintainEmployees() const { return exists && bit(permission, 5) && bit(permission, 1); }
  bool mayMaintainCategories() const { return exists && bit(permission, 5) && bit(permission, 2); }
  bool mayCorrectStock() const { return exists && bit(permission, 5); }
  bool mayDownloadBackup() const { return exists && bit(permission, 5); }
};

inline constexpr int kGoodsIn = 0;
inline constexpr int kGoodsOut = 1;
inline constexpr int kTransfer = 2;

EmployeeRights readRights(int32_t employeeOid);

}  // namespace varnel
