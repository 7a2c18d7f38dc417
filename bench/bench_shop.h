#pragma once
// The shop a load benchmark runs in, set up through a real server with the
// client's own request code: two branches with their own prefixes and first
// counter values, six products with a stock line at each branch, and one
// employee with every right per client ("S1000", "S1001", ..., password
// "SOAK"), each to log in on a connection of its own.
//
// REQUIRES: the server was started with the administrator's password
// "QUILT" (bench/server_process.h does).

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "bench/bench_failure.h"
#include "client/requests/insert_request.h"
#include "client/requests/login_request.h"
#include "client/requests/product_requests.h"
#include "client/session/client_session.h"
#include "protocol/record_kinds.h"
#include "protocol/record_layouts.h"
#include "records/branch.h"
#include "records/employee.h"
#include "records/employee_rights.h"
#include "records/product.h"

namespace bench {

constexpr int kBranches = 2;
constexpr int kProducts = 6;
constexpr int32_t kStartLine = 400;  // each stock line at the start

struct BranchPlan {
  const char* name;
  std::array<const char*, 3> prefix;  // goods in, goods out, transfers
  std::array<int32_t, 3> first;       // their first numbers
};
inline const BranchPlan kBranchPlans[kBranches] = {
    {"North", {"NP", "NS", "NT"}, {1000, 5000, 9000}},
    {"South", {"MP", "MS", "MT"}, {20000, 30000, 40000}},
};

struct Shop {
  std::array<int32_t, kBranches> branch{};                 // object ids
  std::array<int32_t, kProducts> product{};                // object ids
  std::vector<std::pair<std::string, int32_t>> employees;  // login id, object id
};

inline std::string addressOf(int port) { return "127.0.0.1:" + std::to_string(port); }

// Logs in on a fresh connection; tries again while the server turns it away
// (its waiting room holds a few logins of one address at a time).
inline int32_t logIn(varnel::ClientSession& session, int port, const std::string& id, const std::string& password) {
  using varnel::LoginAnswer;
  for (int attempt = 0; attempt < 200; attempt++) {
    session.dropSocket();
    if (session.connect(addressOf(port))) {
      LoginAnswer answer = varnel::login(session, 0, id, password);
      if (answer.outcome == LoginAnswer::accepted) return answer.employeeOid;
      if (answer.outcome == LoginAnswer::refused || answer.outcome == LoginAnswer::outdated) die("login", id);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + 10 * attempt));
  }
  die("login", id + ": no answer");
}

inline int32_t insertRecord(varnel::ClientSession& session, std::string_view kind, const auto& record) {
  varnel::PayloadWriter body;
  varnel::writeRecord(record, body);
  varnel::InsertAnswer answer = varnel::requestInsert(session, kind, body);
  if (!answer.accepted()) die("insert", std::string(kind));
  return answer.first;
}

inline Shop buildShop(int port, int clients) {
  namespace kinds = varnel::kinds;
  varnel::ClientSession admin;
  admin.setReadLimitSeconds(600);
  int32_t adminOid = logIn(admin, port, "ADMIN", "QUILT");
  Shop shop;
  for (int b = 0; b < kBranches; b++) {
    const BranchPlan& plan = kBranchPlans[b];
    Branch branch;
    branch.name = plan.name;
    branch.po = plan.prefix[0];
    branch.so = plan.prefix[1];
    branch.shift = plan.prefix[2];
    branch.poId = plan.first[0];
    branch.soId = plan.first[1];
    branch.shiftId = plan.first[2];
    shop.branch[size_t(b)] = insertRecord(admin, kinds::kBranch, branch);
  }
  ProductCategory category;
  category.name = "Soak";
  int32_t categoryOid = insertRecord(admin, kinds::kProductCategory, category);
  for (int p = 0; p < kProducts; p++) {
    std::string code = "SOAK" + std::to_string(p);
    Product product;
    product.barcode = code.c_str();
    product.id = code.c_str();
    product.name = code.c_str();
    product.category = dbReference<ProductCategory>(oid_t(categoryOid));
    product.employee = dbReference<Employee>(oid_t(adminOid));
    product.quantity = kBranches * kStartLine;
    std::vector<varnel::ProductLine> lines;
    for (int b = 0; b < kBranches; b++) lines.push_back(varnel::ProductLine{"", shop.branch[size_t(b)], 0, kStartLine});
    int32_t oid = varnel::requestInsertProduct(admin, product, lines).first;
    if (oid <= 0) die("insert", code);
    shop.product[size_t(p)] = oid;
  }
  for (int i = 0; i < clients; i++) {
    std::string id = "S" + std::to_string(1000 + i);
    Employee e;
    e.id = id.c_str();
    e.name = id.c_str();
    e.password = "SOAK";
    e.permission = e.insertPermission = e.updatePermission = e.deletePermission = varnel::rights::kAllRights;
    shop.employees.emplace_back(id, insertRecord(admin, kinds::kEmployee, e));
  }
  admin.logout();
  return shop;
}

}  // namespace bench
