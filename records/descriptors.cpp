// The column lists of every record table. The order of each list is the
// stored column order of existing database files and must not change; it
// differs in places from the order the classes declare their members.

#include "engine286/class.h"
#include "records/branch.h"
#include "records/documents.h"
#include "records/emp_msg.h"
#include "records/employee.h"
#include "records/product.h"
#include "records/unused_tables.h"

// Employee's columns follow its declared member order exactly, from id through hdsn; messageDate
// is stored here even though it never travels on the wire.
dbFieldDescriptor* Employee::describe() {
  return dbFieldList({
      DB_FIELD(Employee, id),
      DB_FIELD(Employee, name),
      DB_FIELD(Employee, password),
      DB_FIELD(Employee, permission),
      DB_FIELD(Employee, oid),
      DB_FIELD(Employee, version),
      DB_FIELD(Employee, remark),
      DB_FIELD(Employee, insertPermission),
      DB_FIELD(Employee, updatePermission),
      DB_FIELD(Employee, deletePermission),
      DB_FIELD(Employee, email),
      DB_FIELD(Employee, telephone),
      DB_FIELD(Employee, branch),
      DB_FIELD(Employee, messageDate),
      DB_FIELD(Employee, hdsn),
  });
}

// The barcode is Product's hashed key and its first column. After employee the stored order is
// branchInfos, oid, version, lastUpdate, whereas the struct declares lastUpdate, branchInfos,
// version, oid, so matching by declaration would misplace four columns.
dbFieldDescriptor* Product::describe() {
  return dbFieldList({
      DB_KEY(Product, barcode, HASHED),
      DB_FIELD(Product, category),
      DB_FIELD(Product, id),
      DB_FIELD(Product, name),
      DB_FIELD(Product, description1),
      DB_FIELD(Product, description2),
      DB_FIELD(Product, quantity),
      DB_FIELD(Product, employee),
      DB_FIELD(Product, branchInfos),
      DB_FIELD(Product, oid),
      DB_FIELD(Product, version),
      DB_FIELD(Product, lastUpdate),
  });
}

// The bound is stored before the quantity, the reverse of the order BranchInfo declares them in.
dbFieldDescriptor* BranchInfo::describe() {
  return dbFieldList({
      DB_FIELD(BranchInfo, branch),
      DB_FIELD(BranchInfo, bound),
      DB_FIELD(BranchInfo, quantity),
  });
}

// The name is stored before the id, in the same order ProductCategory declares them.
dbFieldDescriptor* ProductCategory::describe() {
  return dbFieldList({
      DB_FIELD(ProductCategory, name),
      DB_FIELD(ProductCategory, id),
      DB_FIELD(ProductCategory, oid),
      DB_FIELD(ProductCategory, version),
  });
}

// The name precedes the id here, and each counter precedes its prefix (poId then po), while Branch
// declares id first and each prefix before its counter; oid and version come before all three
// counter and prefix pairs.
dbFieldDescriptor* Branch::describe() {
  return dbFieldList({
      DB_FIELD(Branch, name),
      DB_FIELD(Branch, id),
      DB_FIELD(Branch, oid),
      DB_FIELD(Branch, version),
      DB_FIELD(Branch, poId),
      DB_FIELD(Branch, po),
      DB_FIELD(Branch, soId),
      DB_FIELD(Branch, so),
      DB_FIELD(Branch, shiftId),
      DB_FIELD(Branch, shift),
  });
}

// transDate leads as the ordered index that every document table shares; the remaining columns
// keep PO's declared order, with payDate last.
dbFieldDescriptor* PO::describe() {
  return dbFieldList({
      DB_KEY(PO, transDate, INDEXED),
      DB_FIELD(PO, id),
      DB_FIELD(PO, pItems),
      DB_FIELD(PO, employee),
      DB_FIELD(PO, branch),
      DB_FIELD(PO, oid),
      DB_FIELD(PO, cancel),
      DB_FIELD(PO, remark),
      DB_FIELD(PO, payDate),
  });
}

// SO has the same column layout as PO, minus payDate, with items in place of pItems.
dbFieldDescriptor* SO::describe() {
  return dbFieldList({
      DB_KEY(SO, transDate, INDEXED),
      DB_FIELD(SO, id),
      DB_FIELD(SO, items),
      DB_FIELD(SO, employee),
      DB_FIELD(SO, branch),
      DB_FIELD(SO, oid),
      DB_FIELD(SO, cancel),
      DB_FIELD(SO, remark),
  });
}

// The from and to branches take the place of the single branch column, and Shift stores no remark.
dbFieldDescriptor* Shift::describe() {
  return dbFieldList({
      DB_KEY(Shift, transDate, INDEXED),
      DB_FIELD(Shift, id),
      DB_FIELD(Shift, items),
      DB_FIELD(Shift, employee),
      DB_FIELD(Shift, from),
      DB_FIELD(Shift, to),
      DB_FIELD(Shift, oid),
      DB_FIELD(Shift, cancel),
  });
}

// The three item-line tables share one two-column layout, quantity then product, matching their
// declarations.
dbFieldDescriptor* PItem::describe() {
  return dbFieldList({DB_FIELD(PItem, quantity), DB_FIELD(PItem, product)});
}

dbFieldDescriptor* SItem::describe() {
  return dbFieldList({DB_FIELD(SItem, quantity), DB_FIELD(SItem, product)});
}

dbFieldDescriptor* ShItem::describe() {
  return dbFieldList({DB_FIELD(ShItem, quantity), DB_FIELD(ShItem, product)});
}

// The quantity is stored before the oid, the reverse of Stock's declaration; transDate is still
// the indexed key even though the client supplies its value.
dbFieldDescriptor* Stock::describe() {
  return dbFieldList({
      DB_KEY(Stock, transDate, INDEXED),
      DB_FIELD(Stock, product),
      DB_FIELD(Stock, employee),
      DB_FIELD(Stock, branch),
      DB_FIELD(Stock, quantity),
      DB_FIELD(Stock, oid),
      DB_FIELD(Stock, cancel),
  });
}

// The indexed transDate leads, then sender, recipient and text; version is stored before oid, as
// EmpMsg declares them.
dbFieldDescriptor* EmpMsg::describe() {
  return dbFieldList({
      DB_KEY(EmpMsg, transDate, INDEXED),
      DB_FIELD(EmpMsg, from),
      DB_FIELD(EmpMsg, to),
      DB_FIELD(EmpMsg, message),
      DB_FIELD(EmpMsg, version),
      DB_FIELD(EmpMsg, oid),
  });
}

// Mail, MailSetup and PrintPreviewSetup are described with plain fields only; no column of these
// three tables carries a key.
dbFieldDescriptor* Mail::describe() {
  return dbFieldList({
      DB_FIELD(Mail, name),
      DB_FIELD(Mail, subject),
      DB_FIELD(Mail, greetingHead),
      DB_FIELD(Mail, greetingTail),
      DB_FIELD(Mail, body),
      DB_FIELD(Mail, html),
      DB_FIELD(Mail, attachment),
  });
}

dbFieldDescriptor* MailSetup::describe() {
  return dbFieldList({
      DB_FIELD(MailSetup, smtpServer),
      DB_FIELD(MailSetup, port),
      DB_FIELD(MailSetup, username),
      DB_FIELD(MailSetup, password),
      DB_FIELD(MailSetup, sender),
      DB_FIELD(MailSetup, subject),
      DB_FIELD(MailSetup, greetingHead),
      DB_FIELD(MailSetup, greetingTail),
      DB_FIELD(MailSetup, body),
      DB_FIELD(MailSetup, html),
      DB_FIELD(MailSetup, delay),
      DB_FIELD(MailSetup, attachment),
      DB_FIELD(MailSetup, dns),
  });
}

dbFieldDescriptor* PrintPreviewSetup::describe() {
  return dbFieldList({
      DB_FIELD(PrintPreviewSetup, pageSize),
      DB_FIELD(PrintPreviewSetup, pageHeight),
      DB_FIELD(PrintPreviewSetup, pageWidth),
  });
}
