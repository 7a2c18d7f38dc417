#pragma once
// The requests of the product list, the product editor and the document line
// entry, on the client's session (client/session/client_session.h): each is
// written whole and sent in one step, so nothing half-built stays behind, and
// its reply is read only when it came, every count checked. A read the server
// refused (-2, with its reason when it gave one) is told apart from one that
// got no answer (client/requests/read_answer.h); neither gives a value, and
// the channel's planted failure reply is never read as data. Texts are Big5
// and copied out of the reply.
//
//   page          9  t "Product", i selector, t condition, i start
//                    -> i total; ProductRow (protocol/list_rows.h) per
//                       product; t "" ends the rows
//   new product   6  t "Product", Product, i n, n x BranchInfo
//                    -> i new oid (accepted when >= -1) | i -2 [t reason]
//   fetch         5  t "Product", i oid
//                    -> i -1, Product, i n, n x (t branch name, BranchInfo)
//   change        7  t "Product", i oid, Product, one BranchInfo per stored
//                    line, no count -> i -1 | -2 [t reason] | -3 | -4
//   delete        8  t "Product", i oid -> i -1 | i -2
//   look-ups      5  t "BP" | "BS", i branch, t barcode;
//                    t "ProductShift", i product, i from, i to
//                    -> i -1, ProductStock | i -2
// (The branch and category lists are the shell's, client/requests/list_request.h.)
//
// No Qt.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/requests/delete_request.h"
#include "client/requests/insert_request.h"
#include "client/requests/read_answer.h"
#include "client/requests/reply_limits.h"
#include "client/requests/update_request.h"
#include "client/session/client_session.h"
#include "protocol/record_layouts.h"

namespace varnel {

// The most a page holds: the total, a page of rows (t oid text, t barcode,
// t id, t name, t stock as text) and the end marker.
inline constexpr size_t kProductRowLimit =
    reply_limits::kNumberText + reply_limits::text(text_bounds::kProductBarcode) +
    reply_limits::text(text_bounds::kProductId) + reply_limits::text(text_bounds::kProductName) +
    reply_limits::kNumberText;
inline constexpr size_t kProductPageLimit =
    reply_limits::kInt + reply_limits::kPageRows * kProductRowLimit + reply_limits::kByte;
// The most a fetched product holds: the status, the record, and a stock line
// with its branch's name for every branch of the largest chain.
inline constexpr size_t kProductReplyLimit =
    reply_limits::kInt + reply_limits::kProductRecord + reply_limits::kInt +
    reply_limits::kMostBranches * (reply_limits::text(text_bounds::kBranchName) + kBranchInfoWireSize);

// One product of the list's page; also what the picker hands back.
struct ProductListRow {
  int32_t oid = 0;
  std::string barcode, id, name;  // Big5
  int32_t stock = 0;              // the total, or at the selector's branch
};

struct ProductListPage {
  int32_t total = 0;  // products the condition selects, all pages together
  std::vector<ProductListRow> rows;
};

// selector 0: the total stock; +-branch oid: the stock at that branch; start
// is the 0-based first row. Refused with the server's reason (a search it
// stopped, a file it cannot write).
ReadAnswer<ProductListPage> requestProductPage(ClientSession& session, int32_t selector,
                                                  const std::string& condition, int32_t start);

// A product's stock line at one branch, with the branch name the fetch reply
// carries in front of it.
struct ProductLine {
  std::string branchName;
  int32_t branch = 0;
  int32_t bound = 0;
  int32_t quantity = 0;
};

// A product as fetched, its texts owned.
struct FetchedProduct {
  int32_t category = 0;
  int32_t employee = 0;
  int32_t lastUpdate = -1;  // dbDateTime stamp, -1 for no date
  std::string barcode, id, name, description1, description2;
  int32_t quantity = 0;
  int8_t version = 0;
  std::vector<ProductLine> lines;

  // The record pointing at this object's texts (valid while it lives).
  Product record() const;
};

// Accepted with the new object id, or refused (with the server's reason when
// it gave one), or unanswered.
InsertAnswer requestInsertProduct(ClientSession& session, const Product& product,
                                  const std::vector<ProductLine>& lines);
// Refused when the product is gone or the server refused the read (with its
// reason when it gave one); none when no answer came.
ReadAnswer<FetchedProduct> requestProduct(ClientSession& session, int32_t oid);
UpdateAnswer requestUpdateProduct(ClientSession& session, int32_t oid, const Product& product,
                                  const std::vector<ProductLine>& lines);
// True when the product was deleted (false: in use, gone, or no answer).
DeleteAnswer requestDeleteProduct(ClientSession& session, int32_t oid);
// The name of an employee; refused when missing, none when no answer came.
ReadAnswer<std::string> requestEmployeeName(ClientSession& session, int32_t oid);

// A product found by a look-up, its texts owned.
struct FoundProduct {
  std::string id;
  std::string name;
  int32_t quantity = 0;  // at the branch asked for
  int32_t oid = 0;       // the product's object id
};

enum class BarcodeLookupKind {
  goodsIn,   // "BP": the stock at the document's branch
  stockOut,  // "BS": the stock at the branch, the total for branch 0
};
// Refused when the barcode is unknown (the server gives no reason) or the
// server refused the look-up (with its reason); none when no answer came.
ReadAnswer<FoundProduct> requestBarcodeStock(ClientSession& session, BarcodeLookupKind kind, int32_t branch,
                                             const std::string& barcode);
// "ProductShift": the product with its stock at the source branch.
ReadAnswer<FoundProduct> requestProductShift(ClientSession& session, int32_t product, int32_t from, int32_t to);

}  // namespace varnel
