/*
 * Encodes and decodes each record class field by field in the fixed order its layout lists, with
 * references sent as object ids and dates as stamps. Each writer puts fields straight into the
 * PayloadWriter. Each reader first reads every field into locals and assigns them only after the
 * last read succeeds, so a short payload's ProtocolError leaves the record untouched. The three
 * item-line classes share one template pair, and NamedStockLine nests the BranchInfo layout after
 * its branch name.
 */
#include "protocol/record_layouts.h"

#include "protocol/payload_reader.h"
#include "protocol/payload_writer.h"

namespace varnel {

namespace {

// References travel as their object id, dates as their stamp.
void putRef(PayloadWriter& out, const dbAnyReference& ref) { out.putInt(static_cast<int32_t>(ref.getOid())); }
void putDate(PayloadWriter& out, const dbDateTime& date) { out.putInt(date.getStamp()); }

template <class T>
dbReference<T> getRef(PayloadReader& in) {
  // The peer's int32 becomes the object id as it came: 0 gives the null reference, and nothing
  // here checks that the object exists.
  return dbReference<T>(static_cast<oid_t>(in.getInt()));
}
dbDateTime getDate(PayloadReader& in) {
  dbDateTime date;
  // Only the stamp is set from the wire, so whatever int32 the peer sent, -1 included, becomes the
  // date.
  date.stamp = in.getInt();
  return date;
}

}  // namespace

// ---- Employee ----

void writeRecord(const Employee& r, PayloadWriter& out) {
  out.putText(r.id);
  out.putText(r.name);
  // The password goes out as the record holds it. The login reply, whose password is empty, needs
  // it emptied before this call.
  out.putText(r.password);
  out.putText(r.remark);
  out.putText(r.email);
  out.putText(r.telephone);
  putRef(out, r.branch);
  out.putInt(r.permission);
  out.putInt(r.insertPermission);
  out.putInt(r.updatePermission);
  out.putInt(r.deletePermission);
  out.putInt(r.hdsn);
  out.putByte(r.version);
}

void readRecord(Employee& r, PayloadReader& in) {
  const char* id = in.getText();
  const char* name = in.getText();
  const char* password = in.getText();
  const char* remark = in.getText();
  const char* email = in.getText();
  const char* telephone = in.getText();
  auto branch = getRef<Branch>(in);
  int32_t permission = in.getInt();
  int32_t insertPermission = in.getInt();
  int32_t updatePermission = in.getInt();
  int32_t deletePermission = in.getInt();
  int32_t hdsn = in.getInt();
  int8_t version = in.getByte();
  // Assignment starts only after the final getByte has succeeded. Moving any assignment above a
  // read would let a short payload leave the record half changed.
  r.id = id;
  r.name = name;
  r.password = password;
  r.remark = remark;
  r.email = email;
  r.telephone = telephone;
  r.branch = branch;
  r.permission = permission;
  r.insertPermission = insertPermission;
  r.updatePermission = updatePermission;
  r.deletePermission = deletePermission;
  r.hdsn = hdsn;
  r.version = version;
}

// ---- Product ----

void writeRecord(const Product& r, PayloadWriter& out) {
  // Three int32 lead here, so with all five texts empty the layout is 12 + 5 + 4 + 1 = 22 bytes.
  putRef(out, r.category);
  putRef(out, r.employee);
  putDate(out, r.lastUpdate);
  out.putText(r.barcode);
  out.putText(r.id);
  out.putText(r.name);
  out.putText(r.description1);
  out.putText(r.description2);
  out.putInt(r.quantity);
  out.putByte(r.version);
}

void readRecord(Product& r, PayloadReader& in) {
  auto category = getRef<ProductCategory>(in);
  auto employee = getRef<Employee>(in);
  dbDateTime lastUpdate = getDate(in);
  const char* barcode = in.getText();
  const char* id = in.getText();
  const char* name = in.getText();
  const char* description1 = in.getText();
  const char* description2 = in.getText();
  int32_t quantity = in.getInt();
  int8_t version = in.getByte();
  r.category = category;
  r.employee = employee;
  r.lastUpdate = lastUpdate;
  r.barcode = barcode;
  r.id = id;
  r.name = name;
  r.description1 = description1;
  r.description2 = description2;
  r.quantity = quantity;
  r.version = version;
}

// ---- ProductCategory: the code travels before the name ----

void writeRecord(const ProductCategory& r, PayloadWriter& out) {
  out.putText(r.id);
  out.putText(r.name);
  out.putInt(r.oid);
  out.putByte(r.version);
}

void readRecord(ProductCategory& r, PayloadReader& in) {
  const char* id = in.getText();
  const char* name = in.getText();
  int32_t oid = in.getInt();
  int8_t version = in.getByte();
  r.id = id;
  r.name = name;
  r.oid = oid;
  r.version = version;
}

// ---- Branch ----

void writeRecord(const Branch& r, PayloadWriter& out) {
  out.putText(r.id);
  out.putText(r.name);
  out.putText(r.po);
  out.putText(r.so);
  out.putText(r.shift);
  // The four int32 follow all five texts, in the same order the reader takes them. Nothing on the
  // wire tags a field, so reordering one side alone would silently exchange values.
  out.putInt(r.poId);
  out.putInt(r.soId);
  out.putInt(r.shiftId);
  out.putInt(r.oid);
  out.putByte(r.version);
}

void readRecord(Branch& r, PayloadReader& in) {
  const char* id = in.getText();
  const char* name = in.getText();
  const char* po = in.getText();
  const char* so = in.getText();
  const char* shift = in.getText();
  int32_t poId = in.getInt();
  int32_t soId = in.getInt();
  int32_t shiftId = in.getInt();
  int32_t oid = in.getInt();
  int8_t version = in.getByte();
  r.id = id;
  r.name = name;
  r.po = po;
  r.so = so;
  r.shift = shift;
  r.poId = poId;
  r.soId = soId;
  r.shiftId = shiftId;
  r.oid = oid;
  r.version = version;
}

// ---- BranchInfo ----

void writeRecord(const BranchInfo& r, PayloadWriter& out) {
  // These three int32 make 12 bytes, which is kBranchInfoWireSize. A field added here must raise
  // that constant, or getCount will accept counts whose lines then run past the payload.
  putRef(out, r.branch);
  out.putInt(r.bound);
  out.putInt(r.quantity);
}

void readRecord(BranchInfo& r, PayloadReader& in) {
  auto branch = getRef<Branch>(in);
  int32_t bound = in.getInt();
  int32_t quantity = in.getInt();
  r.branch = branch;
  r.bound = bound;
  r.quantity = quantity;
}

// ---- PO ----

void writeRecord(const PO& r, PayloadWriter& out) {
  out.putText(r.remark);
  out.putInt(r.id);
  putDate(out, r.transDate);
  // PO carries payDate after transDate; SO has no such field, so the two layouts differ by four
  // bytes from this point on.
  putDate(out, r.payDate);
  putRef(out, r.employee);
  putRef(out, r.branch);
  // cancel goes out as 1 or 0, while a reader takes any non-zero byte as cancelled.
  out.putFlag(r.cancel);
}

void readRecord(PO& r, PayloadReader& in) {
  const char* remark = in.getText();
  int32_t id = in.getInt();
  dbDateTime transDate = getDate(in);
  dbDateTime payDate = getDate(in);
  auto employee = getRef<Employee>(in);
  auto branch = getRef<Branch>(in);
  bool cancel = in.getFlag();
  r.remark = remark;
  r.id = id;
  r.transDate = transDate;
  r.payDate = payDate;
  r.employee = employee;
  r.branch = branch;
  r.cancel = cancel;
}

// ---- SO ----

void writeRecord(const SO& r, PayloadWriter& out) {
  out.putText(r.remark);
  out.putInt(r.id);
  putDate(out, r.transDate);
  putRef(out, r.employee);
  putRef(out, r.branch);
  out.putFlag(r.cancel);
}

void readRecord(SO& r, PayloadReader& in) {
  const char* remark = in.getText();
  int32_t id = in.getInt();
  dbDateTime transDate = getDate(in);
  auto employee = getRef<Employee>(in);
  auto branch = getRef<Branch>(in);
  bool cancel = in.getFlag();
  r.remark = remark;
  r.id = id;
  r.transDate = transDate;
  r.employee = employee;
  r.branch = branch;
  r.cancel = cancel;
}

// ---- Shift ----

void writeRecord(const Shift& r, PayloadWriter& out) {
  // Shift has no text, so its size is fixed: five int32 and one flag, 21 bytes.
  out.putInt(r.id);
  putDate(out, r.transDate);
  putRef(out, r.employee);
  putRef(out, r.from);
  putRef(out, r.to);
  out.putFlag(r.cancel);
}

void readRecord(Shift& r, PayloadReader& in) {
  int32_t id = in.getInt();
  dbDateTime transDate = getDate(in);
  auto employee = getRef<Employee>(in);
  // from and to are both Branch references, so swapping these two reads would still parse but
  // exchange source and destination.
  auto from = getRef<Branch>(in);
  auto to = getRef<Branch>(in);
  bool cancel = in.getFlag();
  r.id = id;
  r.transDate = transDate;
  r.employee = employee;
  r.from = from;
  r.to = to;
  r.cancel = cancel;
}

// ---- Stock ----

void writeRecord(const Stock& r, PayloadWriter& out) {
  // Stock has no text either: five int32 and one flag, 21 bytes every time.
  putDate(out, r.transDate);
  putRef(out, r.employee);
  putRef(out, r.branch);
  putRef(out, r.product);
  out.putInt(r.quantity);
  out.putFlag(r.cancel);
}

void readRecord(Stock& r, PayloadReader& in) {
  dbDateTime transDate = getDate(in);
  auto employee = getRef<Employee>(in);
  auto branch = getRef<Branch>(in);
  auto product = getRef<Product>(in);
  int32_t quantity = in.getInt();
  bool cancel = in.getFlag();
  r.transDate = transDate;
  r.employee = employee;
  r.branch = branch;
  r.product = product;
  r.quantity = quantity;
  r.cancel = cancel;
}

// ---- EmpMsg ----

void writeRecord(const EmpMsg& r, PayloadWriter& out) {
  out.putText(r.message);
  putDate(out, r.transDate);
  putRef(out, r.from);
  putRef(out, r.to);
  out.putByte(r.version);
}

void readRecord(EmpMsg& r, PayloadReader& in) {
  const char* message = in.getText();
  dbDateTime transDate = getDate(in);
  auto from = getRef<Employee>(in);
  auto to = getRef<Employee>(in);
  int8_t version = in.getByte();
  r.message = message;
  r.transDate = transDate;
  r.from = from;
  r.to = to;
  r.version = version;
}

// ---- Item lines ----

namespace {

// Any line type with product and quantity members fits this template. That gives PItem, SItem and
// ShItem the same 8-byte layout that kItemLineWireSize states.
template <class Line>
void writeItemLine(const Line& r, PayloadWriter& out) {
  putRef(out, r.product);
  out.putInt(r.quantity);
}

template <class Line>
void readItemLine(Line& r, PayloadReader& in) {
  auto product = getRef<Product>(in);
  int32_t quantity = in.getInt();
  r.product = product;
  r.quantity = quantity;
}

}  // namespace

void writeRecord(const PItem& r, PayloadWriter& out) { writeItemLine(r, out); }
void writeRecord(const SItem& r, PayloadWriter& out) { writeItemLine(r, out); }
void writeRecord(const ShItem& r, PayloadWriter& out) { writeItemLine(r, out); }

void readRecord(PItem& r, PayloadReader& in) { readItemLine(r, in); }
void readRecord(SItem& r, PayloadReader& in) { readItemLine(r, in); }
void readRecord(ShItem& r, PayloadReader& in) { readItemLine(r, in); }

// ---- ProductStock ----

void writeRecord(const ProductStock& r, PayloadWriter& out) {
  // id and name are plain pointers, and a null one is sent as the empty text.
  out.putText(r.id);
  out.putText(r.name);
  out.putInt(r.quantity);
  out.putInt(r.oid);
}

void readRecord(ProductStock& r, PayloadReader& in) {
  const char* id = in.getText();
  const char* name = in.getText();
  int32_t quantity = in.getInt();
  int32_t oid = in.getInt();
  // After this, id and name point into the payload and stay valid only while those bytes do. Copy
  // them before the connection receives again.
  r.id = id;
  r.name = name;
  r.quantity = quantity;
  r.oid = oid;
}

// ---- NamedStockLine ----

void writeRecord(const NamedStockLine& r, PayloadWriter& out) {
  // The nested line is written by the BranchInfo writer itself, which keeps both layouts in step.
  out.putText(r.branchName);
  writeRecord(r.line, out);
}

void readRecord(NamedStockLine& r, PayloadReader& in) {
  const char* branchName = in.getText();
  // The line is read into a local rather than into r.line, so a payload that ends inside it still
  // leaves r unchanged.
  BranchInfo line;
  readRecord(line, in);
  r.branchName = branchName;
  r.line = line;
}

}  // namespace varnel
