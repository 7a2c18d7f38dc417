#pragma once
// The wire layouts of the records, shared by server and client: one writer
// and one reader per record class (item lines: reader only).
//
// Fields follow each other with no tags or lengths:
//   i  int32 little-endian (references as their object id, 0 = null; dates
//      as their stamp, -1 = no date)
//   t  Big5 text and one NUL byte
//   b  one byte (an int1 version, or a bool cancel as 0 or 1)
//
//   Employee         t id, t name, t password, t remark, t email, t telephone,
//                    i branch, i permission, i insertPermission,
//                    i updatePermission, i deletePermission, i hdsn, b version
//   Product          i category, i employee, i lastUpdate, t barcode, t id,
//                    t name, t description1, t description2, i quantity,
//                    b version
//   ProductCategory  t id, t name, i oid, b version
//   Branch           t id, t name, t po, t so, t shift, i poId, i soId,
//                    i shiftId, i oid, b version
//   BranchInfo       i branch, i bound, i quantity
//   PO               t remark, i id, i transDate, i payDate, i employee,
//                    i branch, b cancel
//   SO               t remark, i id, i transDate, i employee, i branch,
//                    b cancel
//   Shift            i id, i transDate, i employee, i from, i to, b cancel
//   Stock            i transDate, i employee, i branch, i product,
//                    i quantity, b cancel
//   EmpMsg           t message, i transDate, i from, i to, b version
//   PItem, SItem, ShItem   i product, i quantity
//
// Fields off the wire (oids of the stored record, Employee.messageDate,
// Product.branchInfos, the documents' item arrays) are neither written nor
// touched by a reader, so reading over a stored record keeps them.
//
// Readers take their fields at the connection's read position. Their texts
// point into the receive buffer and stay valid until the next message is
// received into it. A payload that ends before the layout does raises
// dbException(0) and leaves the record exactly as it was: a reader changes
// its record only once every field has been read.

#include <cstddef>
#include <cstdint>

#include "records/branch.h"
#include "records/documents.h"
#include "records/emp_msg.h"
#include "records/employee.h"
#include "records/product.h"

class WWWconnection;

void writeRecord(const Employee& r, WWWconnection& c);
void writeRecord(const Product& r, WWWconnection& c);
void writeRecord(const ProductCategory& r, WWWconnection& c);
void writeRecord(const Branch& r, WWWconnection& c);
void writeRecord(const BranchInfo& r, WWWconnection& c);
void writeRecord(const PO& r, WWWconnection& c);
void writeRecord(const SO& r, WWWconnection& c);
void writeRecord(const Shift& r, WWWconnection& c);
void writeRecord(const Stock& r, WWWconnection& c);
void writeRecord(const EmpMsg& r, WWWconnection& c);

void readRecord(Employee& r, WWWconnection& c);
void readRecord(Product& r, WWWconnection& c);
void readRecord(ProductCategory& r, WWWconnection& c);
void readRecord(Branch& r, WWWconnection& c);
void readRecord(BranchInfo& r, WWWconnection& c);
void readRecord(PO& r, WWWconnection& c);
void readRecord(SO& r, WWWconnection& c);
void readRecord(Shift& r, WWWconnection& c);
void readRecord(Stock& r, WWWconnection& c);
void readRecord(EmpMsg& r, WWWconnection& c);
void readRecord(PItem& r, WWWconnection& c);
void readRecord(SItem& r, WWWconnection& c);
void readRecord(ShItem& r, WWWconnection& c);

// Bytes each layout takes at the least (all texts empty): a count of records
// that follow can never exceed what is left of the payload divided by this.
inline constexpr size_t kItemLineWireSize = 8;
inline constexpr size_t kBranchInfoWireSize = 12;

// Reads an int32 count of entries that follow, each at least minEntrySize
// bytes (> 0) on the wire. Raises dbException(0) for a negative count or one
// that the rest of the payload cannot hold, so a peer's count never sizes an
// allocation or a loop beyond the bytes it really sent.
int32_t readCount(WWWconnection& c, size_t minEntrySize);
