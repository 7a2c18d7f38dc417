#pragma once
// The logged-in client with its shared product list, against a real server on
// loopback: two branches and two categories seeded before the login, and the
// products each test adds. Modal forms are answered by a ScriptedResponder
// made by each test.

#include <QCoreApplication>
#include <memory>
#include <string>

#include "client/forms/client_globals.h"
#include "client/forms/product_form.h"
#include "client/forms/product_list_form.h"
#include "client/requests/insert_request.h"
#include "logged_in_client.h"
#include "platform/big5_text.h"
#include "platform/forms/dialog_helpers.h"
#include "platform/forms/test_support.h"
#include "platform/number_format.h"
#include "protocol/payload_writer.h"
#include "protocol/record_kinds.h"
#include "protocol/record_layouts.h"
#include "records/employee.h"

namespace varnel::test {

class ProductFormsTest : public LoggedInClient {
 protected:
  void seed() override {
    north = addBranch(big5("北倉"), "N");
    south = addBranch(big5("南倉"), "S");
    tools = addCategory(big5("工具"), "C1");
    food = addCategory(big5("食品"), "C2");
  }
  void SetUp() override {
    LoggedInClient::SetUp();
    if (HasFatalFailure()) return;
    list = ProductListForm;  // made by the login
    ASSERT_NE(list, nullptr);
    adminOid = currentEmployee.oid;
  }

  ClientSession& session() { return MainForm->connection; }

  // The administrator's rights, or fewer.
  Employee employee(int32_t permission = kAll, int32_t rights = kAll) const {
    Employee e;
    e.oid = adminOid;
    e.permission = permission;
    e.insertPermission = e.updatePermission = e.deletePermission = rights;
    return e;
  }

  // Products "P01".. with barcodes "B01".., names "ITEM 01".., in category
  // tools, total 10, lines north 3 and south 7.
  void addProducts(int count) {
    for (int i = 1; i <= count; ++i) {
      std::string n = (i < 10 ? "0" : "") + std::to_string(i);
      addProduct("P" + n, tools, 10, {{north, 3, 1}, {south, 7, 2}}, "B" + n, "ITEM " + n);
    }
  }

  // Stores a goods-in of one product, so the product is in use.
  void receive(int32_t product, int32_t quantity) {
    PO po;
    po.branch = dbReference<Branch>(oid_t(north));
    PayloadWriter body;
    writeRecord(po, body);
    body.putInt(1);
    body.putInt(product);
    body.putInt(quantity);
    ASSERT_TRUE(requestInsert(*admin, kinds::kPO, body).accepted());
  }

  std::string cell(int col, int row) const { return list->grid->cell(col, row); }

  // The label texts a modal form showed, joined.
  static std::string said(const forms::ShownForm& shown) {
    std::string all;
    for (const auto& label : shown.labels) all += label;
    return all;
  }

  int32_t north = 0, south = 0, tools = 0, food = 0, adminOid = 0;
  TProductListForm* list = nullptr;  // the run's one list, owned by the main window
};

}  // namespace varnel::test
