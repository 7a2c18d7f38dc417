#pragma once
// The rights of the employee a session acts for, read fresh from the database
// on every request, as the client's menus combine the four rights words.
// Bit 0 of `permission` is the login right itself and grants nothing more.
//
// REQUIRES: the calling thread holds the exclusive database lock.

#include <cstdint>

#include "records/employee_rights.h"

namespace varnel {

struct EmployeeRights {
  bool exists = false;  // the employee is still stored
  int32_t permission = 0;
  int32_t insertPermission = 0;
  int32_t updatePermission = 0;
  int32_t deletePermission = 0;

  static bool bit(int32_t word, int n) { return rights::hasBit(word, n); }

  // Goods in, goods out, transfers: the list's permission bit and the
  // document's insert or void bit.
  bool mayInsertDocument(int kind) const {
    return exists && bit(permission, listBit(kind)) && bit(insertPermission, kind);
  }
  bool mayVoidDocument(int kind) const {
    return exists && bit(permission, listBit(kind)) && bit(deletePermission, kind);
  }
  bool mayInsertProduct() const { return products() && bit(insertPermission, rights::kProductListBit); }
  bool mayUpdateProduct() const { return products() && bit(updatePermission, rights::kProductUpdateBit); }
  bool mayDeleteProduct() const { return products() && bit(deletePermission, rights::kProductListBit); }
  // The settings menu's buttons: branches, employees, categories.
  bool mayMaintainBranches() const { return settings() && bit(permission, rights::kMaintainBranchesBit); }
  bool mayMaintainEmployees() const { return settings() && bit(permission, rights::kMaintainEmployeesBit); }
  bool mayMaintainCategories() const { return settings() && bit(permission, rights::kMaintainCategoriesBit); }
  bool mayCorrectStock() const { return settings(); }
  bool mayDownloadBackup() const { return settings(); }

 private:
  static int listBit(int kind) { return rights::documentListBit(static_cast<rights::DocumentKind>(kind)); }
  bool products() const { return exists && bit(permission, rights::kProductBit); }
  bool settings() const { return exists && bit(permission, rights::kSettingBit); }
};

// The refusal of a request the employee has no right to, where the reply
// carries a text.
inline constexpr const char* kNoRightText = "員工沒有權限.";

inline constexpr int kGoodsIn = rights::goodsIn;
inline constexpr int kGoodsOut = rights::goodsOut;
inline constexpr int kTransfer = rights::transfer;

EmployeeRights readRights(int32_t employeeOid);

}  // namespace varnel
