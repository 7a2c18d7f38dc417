/*
 * Builds and reads the product requests: the list page, the one-product get with its branch stock
 * lines, insert, update and delete, and the employee-name, barcode and shift look-ups. writeLine
 * writes product lines as BranchInfo records. The barcode and shift replies share the found
 * reader. FetchedProduct holds a read product as plain integers and strings, and record() builds a
 * Product from it again.
 */
#include "client/requests/product_requests.h"

#include "client/requests/delete_request.h"
#include "client/requests/get_request.h"
#include "client/requests/insert_request.h"
#include "client/requests/list_request.h"
#include "client/requests/reply_texts.h"
#include "protocol/list_rows.h"
#include "protocol/payload_reader.h"
#include "protocol/payload_writer.h"
#include "protocol/protocol_error.h"
#include "protocol/record_kinds.h"
#include "protocol/reply_status.h"

namespace varnel {
namespace {

// Turns a form's line into the BranchInfo layout, making the branch oid a database reference.
void writeLine(const ProductLine& line, PayloadWriter& out) {
  BranchInfo info;
  info.branch = dbReference<Branch>(static_cast<oid_t>(line.branch));
  info.bound = line.bound;
  info.quantity = line.quantity;
  writeRecord(info, out);
}

// A look-up reply: i -1 and the ProductStock layout, or i -2 [t reason].
ReadAnswer<FoundProduct> found(const std::optional<Reply>& reply) {
  if (!reply) return std::nullopt;
  if (std::optional<std::string> refusal = refusalOf(*reply)) return ReadAnswer<FoundProduct>::refusedWith(*refusal);
  try {
    PayloadReader in = reply->reader();
    // A first int32 other than the done status gives none, and so does a ProductStock layout that
    // is cut short.
    if (in.getInt() != protocol::kDone) return std::nullopt;
    ProductStock stock;
    readRecord(stock, in);
    // Only the id, name, quantity and oid of the stock record reach the caller.
    return FoundProduct{stock.id, stock.name, stock.quantity, stock.oid};
  } catch (const ProtocolError&) {
    return std::nullopt;
  }
}

}  // namespace

Product FetchedProduct::record() const {
  Product r;
  // The integer oids become typed database references again, and the stamp goes back into
  // lastUpdate.
  r.category = dbReference<ProductCategory>(static_cast<oid_t>(category));
  r.employee = dbReference<Employee>(static_cast<oid_t>(employee));
  r.lastUpdate.stamp = lastUpdate;
  r.barcode = barcode.c_str();
  r.id = id.c_str();
  r.name = name.c_str();
  r.description1 = description1.c_str();
  r.description2 = description2.c_str();
  r.quantity = quantity;
  r.version = version;
  return r;
}

ReadAnswer<ProductListPage> requestProductPage(ClientSession& session, int32_t selector,
                                               const std::string& condition, int32_t start) {
  PayloadWriter parameters;
  parameters.putInt(selector);
  parameters.putText(condition);
  parameters.putInt(start);
  std::optional<Reply> reply = requestList(session, kinds::kProduct, kProductPageLimit, parameters);
  if (!reply) return std::nullopt;
  if (std::optional<std::string> refusal = refusalOf(*reply)) return ReadAnswer<ProductListPage>::refusedWith(*refusal);
  try {
    PayloadReader in = reply->reader();
    ProductListPage page;
    // A negative total makes the page unreadable. Rows are then read for as long as readRow
    // reports one.
    page.total = in.getInt();
    if (page.total < 0) return std::nullopt;
    ProductRow row;
    while (readRow(row, in)) {
      // The row's oid and stock pass through wholeNumberText on their way into the page row.
      page.rows.push_back({wholeNumberText(row.oid), row.barcode, row.id, row.name, wholeNumberText(row.stock)});
    }
    return page;
  } catch (const ProtocolError&) {
    return std::nullopt;
  }
}

InsertAnswer requestInsertProduct(ClientSession& session, const Product& product,
                                  const std::vector<ProductLine>& lines) {
  PayloadWriter body;
  writeRecord(product, body);
  // The insert body is the Product layout, then the number of lines, then one BranchInfo per line.
  body.putInt(static_cast<int32_t>(lines.size()));
  for (const auto& line : lines) writeLine(line, body);
  return requestInsert(session, kinds::kProduct, body);
}

ReadAnswer<FetchedProduct> requestProduct(ClientSession& session, int32_t oid) {
  std::optional<Reply> reply = requestGet(session, kinds::kProduct, oid, kProductReplyLimit);
  if (!reply) return std::nullopt;
  if (std::optional<std::string> refusal = refusalOf(*reply)) return ReadAnswer<FetchedProduct>::refusedWith(*refusal);
  try {
    PayloadReader in = reply->reader();
    if (in.getInt() != protocol::kDone) return std::nullopt;
    Product r;
    readRecord(r, in);
    FetchedProduct p;
    p.category = static_cast<int32_t>(r.category.getOid());
    p.employee = static_cast<int32_t>(r.employee.getOid());
    p.lastUpdate = r.lastUpdate.getStamp();
    p.barcode = r.barcode;
    p.id = r.id;
    p.name = r.name;
    p.description1 = r.description1;
    p.description2 = r.description2;
    p.quantity = r.quantity;
    p.version = r.version;
    // The count is checked against the bytes left before the lines are sized; a negative or
    // oversized count fails the read into none.
    p.lines.resize(static_cast<size_t>(in.getCount(kNamedStockLineWireSize)));
    for (auto& line : p.lines) {
      NamedStockLine named;
      // Each line carries the branch's name as well as its reference, bound and quantity.
      readRecord(named, in);
      line.branchName = named.branchName;
      line.branch = static_cast<int32_t>(named.line.branch.getOid());
      line.bound = named.line.bound;
      line.quantity = named.line.quantity;
    }
    return p;
  } catch (const ProtocolError&) {
    return std::nullopt;
  }
}

UpdateAnswer requestUpdateProduct(ClientSession& session, int32_t oid, const Product& product,
                                  const std::vector<ProductLine>& lines) {
  PayloadWriter body;
  writeRecord(product, body);
  // The update body is the Product layout followed directly by one BranchInfo per line.
  for (const auto& line : lines) writeLine(line, body);
  return requestUpdate(session, kinds::kProduct, oid, body);
}

DeleteAnswer requestDeleteProduct(ClientSession& session, int32_t oid) {
  return requestDelete(session, kinds::kProduct, oid);
}

ReadAnswer<std::string> requestEmployeeName(ClientSession& session, int32_t oid) {
  // The name is read through the plain Employee get; failureOf passes on a refusal or a missing
  // reply.
  auto employee = getRecord<Employee>(session, kinds::kEmployee, oid);
  if (!employee) return ReadAnswer<std::string>::failureOf(employee);
  return std::string(employee->record.name);
}

ReadAnswer<FoundProduct> requestBarcodeStock(ClientSession& session, BarcodeLookupKind kind, int32_t branch,
                                             const std::string& barcode) {
  PayloadWriter parameters;
  parameters.putText(barcode);
  // A goods-in look-up uses the product barcode kind, and any other look-up uses the stock barcode
  // kind. The branch goes as the key and the barcode as the parameter.
  const auto lookup = kind == BarcodeLookupKind::goodsIn ? kinds::kBarcodeProduct : kinds::kBarcodeStock;
  return found(requestGet(session, lookup, branch, kGetReplyLimit, parameters));
}

ReadAnswer<FoundProduct> requestProductShift(ClientSession& session, int32_t product, int32_t from, int32_t to) {
  PayloadWriter parameters;
  parameters.putInt(from);
  parameters.putInt(to);
  // The product's oid is the key, and from and to follow as parameters. The reply is read like a
  // barcode look-up.
  return found(requestGet(session, kinds::kProductShift, product, kGetReplyLimit, parameters));
}

}  // namespace varnel
