#include "records/wire.h"

#include "channel/connection.h"
#include "engine286/exception.h"

namespace {

// Small typed steps over the connection, so each layout below reads like its
// row in the table of layouts.
void putText(WWWconnection& c, const char* text) { c.putString(text != nullptr ? text : ""); }
void putByte(WWWconnection& c, int8_t value) { c.putBytes(&value, 1); }
void putFlag(WWWconnection& c, bool value) { putByte(c, value ? 1 : 0); }
void putRef(WWWconnection& c, const dbAnyReference& ref) { c.putInt(static_cast<int32_t>(ref.getOid())); }
void putDate(WWWconnection& c, const dbDateTime& date) { c.putInt(date.getStamp()); }

const char* getText(WWWconnection& c) { return c.getString(); }
int32_t getInt(WWWconnection& c) { return c.getInt(); }
int8_t getByte(WWWconnection& c) {
  int8_t value;
  c.getBytes(&value, 1);
  return value;
}
// Any non-zero byte is a voided document; the stored bool stays 0 or 1.
bool getFlag(WWWconnection& c) { return getByte(c) != 0; }
template <class T>
dbReference<T> getRef(WWWconnection& c) {
  return dbReference<T>(static_cast<oid_t>(getInt(c)));
}
dbDateTime getDate(WWWconnection& c) {
  dbDateTime date;
  date.stamp = getInt(c);
  return date;
}

}  // namespace

// ---- Employee ----

void writeRecord(const Employee& r, WWWconnection& c) {
  putText(c, r.id);
  putText(c, r.name);
  putText(c, r.password);
  putText(c, r.remark);
  putText(c, r.email);
  putText(c, r.telephone);
  putRef(c, r.branch);
  c.putInt(r.permission);
  c.putInt(r.insertPermission);
  c.putInt(r.updatePermission);
  c.putInt(r.deletePermission);
  c.putInt(r.hdsn);
  putByte(c, r.version);
}

void readRecord(Employee& r, WWWconnection& c) {
  const char* id = getText(c);
  const char* name = getText(c);
  const char* password = getText(c);
  const char* remark = getText(c);
  const char* email = getText(c);
  const char* telephone = getText(c);
  auto branch = getRef<Branch>(c);
  int32_t permission = getInt(c);
  int32_t insertPermission = getInt(c);
  int32_t updatePermission = getInt(c);
  int32_t deletePermission = getInt(c);
  int32_t hdsn = getInt(c);
  int8_t version = getByte(c);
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

void writeRecord(const Product& r, WWWconnection& c) {
  putRef(c, r.category);
  putRef(c, r.employee);
  putDate(c, r.lastUpdate);
  putText(c, r.barcode);
  putText(c, r.id);
  putText(c, r.name);
  putText(c, r.description1);
  putText(c, r.description2);
  c.putInt(r.quantity);
  putByte(c, r.version);
}

void readRecord(Product& r, WWWconnection& c) {
  auto category = getRef<ProductCategory>(c);
  auto employee = getRef<Employee>(c);
  dbDateTime lastUpdate = getDate(c);
  const char* barcode = getText(c);
  const char* id = getText(c);
  const char* name = getText(c);
  const char* description1 = getText(c);
  const char* description2 = getText(c);
  int32_t quantity = getInt(c);
  int8_t version = getByte(c);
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

void writeRecord(const ProductCategory& r, WWWconnection& c) {
  putText(c, r.id);
  putText(c, r.name);
  c.putInt(r.oid);
  putByte(c, r.version);
}

void readRecord(ProductCategory& r, WWWconnection& c) {
  const char* id = getText(c);
  const char* name = getText(c);
  int32_t oid = getInt(c);
  int8_t version = getByte(c);
  r.id = id;
  r.name = name;
  r.oid = oid;
  r.version = version;
}

// ---- Branch ----

void writeRecord(const Branch& r, WWWconnection& c) {
  putText(c, r.id);
  putText(c, r.name);
  putText(c, r.po);
  putText(c, r.so);
  putText(c, r.shift);
  c.putInt(r.poId);
  c.putInt(r.soId);
  c.putInt(r.shiftId);
  c.putInt(r.oid);
  putByte(c, r.version);
}

void readRecord(Branch& r, WWWconnection& c) {
  const char* id = getText(c);
  const char* name = getText(c);
  const char* po = getText(c);
  const char* so = getText(c);
  const char* shift = getText(c);
  int32_t poId = getInt(c);
  int32_t soId = getInt(c);
  int32_t shiftId = getInt(c);
  int32_t oid = getInt(c);
  int8_t version = getByte(c);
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

void writeRecord(const BranchInfo& r, WWWconnection& c) {
  putRef(c, r.branch);
  c.putInt(r.bound);
  c.putInt(r.quantity);
}

void readRecord(BranchInfo& r, WWWconnection& c) {
  auto branch = getRef<Branch>(c);
  int32_t bound = getInt(c);
  int32_t quantity = getInt(c);
  r.branch = branch;
  r.bound = bound;
  r.quantity = quantity;
}

// ---- PO ----

void writeRecord(const PO& r, WWWconnection& c) {
  putText(c, r.remark);
  c.putInt(r.id);
  putDate(c, r.transDate);
  putDate(c, r.payDate);
  putRef(c, r.employee);
  putRef(c, r.branch);
  putFlag(c, r.cancel);
}

void readRecord(PO& r, WWWconnection& c) {
  const char* remark = getText(c);
  int32_t id = getInt(c);
  dbDateTime transDate = getDate(c);
  dbDateTime payDate = getDate(c);
  auto employee = getRef<Employee>(c);
  auto branch = getRef<Branch>(c);
  bool cancel = getFlag(c);
  r.remark = remark;
  r.id = id;
  r.transDate = transDate;
  r.payDate = payDate;
  r.employee = employee;
  r.branch = branch;
  r.cancel = cancel;
}

// ---- SO ----

void writeRecord(const SO& r, WWWconnection& c) {
  putText(c, r.remark);
  c.putInt(r.id);
  putDate(c, r.transDate);
  putRef(c, r.employee);
  putRef(c, r.branch);
  putFlag(c, r.cancel);
}

void readRecord(SO& r, WWWconnection& c) {
  const char* remark = getText(c);
  int32_t id = getInt(c);
  dbDateTime transDate = getDate(c);
  auto employee = getRef<Employee>(c);
  auto branch = getRef<Branch>(c);
  bool cancel = getFlag(c);
  r.remark = remark;
  r.id = id;
  r.transDate = transDate;
  r.employee = employee;
  r.branch = branch;
  r.cancel = cancel;
}

// ---- Shift ----

void writeRecord(const Shift& r, WWWconnection& c) {
  c.putInt(r.id);
  putDate(c, r.transDate);
  putRef(c, r.employee);
  putRef(c, r.from);
  putRef(c, r.to);
  putFlag(c, r.cancel);
}

void readRecord(Shift& r, WWWconnection& c) {
  int32_t id = getInt(c);
  dbDateTime transDate = getDate(c);
  auto employee = getRef<Employee>(c);
  auto from = getRef<Branch>(c);
  auto to = getRef<Branch>(c);
  bool cancel = getFlag(c);
  r.id = id;
  r.transDate = transDate;
  r.employee = employee;
  r.from = from;
  r.to = to;
  r.cancel = cancel;
}

// ---- Stock ----

void writeRecord(const Stock& r, WWWconnection& c) {
  putDate(c, r.transDate);
  putRef(c, r.employee);
  putRef(c, r.branch);
  putRef(c, r.product);
  c.putInt(r.quantity);
  putFlag(c, r.cancel);
}

void readRecord(Stock& r, WWWconnection& c) {
  dbDateTime transDate = getDate(c);
  auto employee = getRef<Employee>(c);
  auto branch = getRef<Branch>(c);
  auto product = getRef<Product>(c);
  int32_t quantity = getInt(c);
  bool cancel = getFlag(c);
  r.transDate = transDate;
  r.employee = employee;
  r.branch = branch;
  r.product = product;
  r.quantity = quantity;
  r.cancel = cancel;
}

// ---- EmpMsg ----

void writeRecord(const EmpMsg& r, WWWconnection& c) {
  putText(c, r.message);
  putDate(c, r.transDate);
  putRef(c, r.from);
  putRef(c, r.to);
  putByte(c, r.version);
}

void readRecord(EmpMsg& r, WWWconnection& c) {
  const char* message = getText(c);
  dbDateTime transDate = getDate(c);
  auto from = getRef<Employee>(c);
  auto to = getRef<Employee>(c);
  int8_t version = getByte(c);
  r.message = message;
  r.transDate = transDate;
  r.from = from;
  r.to = to;
  r.version = version;
}

// ---- Item lines (received only) ----

namespace {

template <class Line>
void readItemLine(Line& r, WWWconnection& c) {
  auto product = getRef<Product>(c);
  int32_t quantity = getInt(c);
  r.product = product;
  r.quantity = quantity;
}

}  // namespace

void readRecord(PItem& r, WWWconnection& c) { readItemLine(r, c); }
void readRecord(SItem& r, WWWconnection& c) { readItemLine(r, c); }
void readRecord(ShItem& r, WWWconnection& c) { readItemLine(r, c); }

int32_t readCount(WWWconnection& c, size_t minEntrySize) {
  dbCheck(minEntrySize > 0);
  int32_t count = c.getInt();
  dbCheck(count >= 0);
  dbCheck(c.recvPos <= c.recvLength);
  size_t left = c.recvLength - c.recvPos;
  dbCheck(static_cast<size_t>(count) <= left / minEntrySize);
  return count;
}
