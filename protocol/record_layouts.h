#pragma once
// The wire layouts of the records: one writer and one reader per record
// class, used by both programs.
//
// Fields follow each other with no tags or lengths (encodings of
// payload_writer.h):
//   i  int32 little-endian; references as their object id (0 = null), dates
//      as their dbDateTime stamp (-1 = no date)
//   t  Big5 text and one NUL byte
//   b  one byte (an int1 version, or a bool cancel as 0 or 1)
//
// In wire order:
//   Employee         t id, t name, t password, t remark, t email, t telephone,
//                    i branch, i permission, i insertPermission,
//                    i updatePermission, i deletePermission, i hdsn, b version
//   Product          i category, i employee, i lastUpdate, t barcode, t id,
//                    t name, t description1, t description2, i quantity,
//                    b version                       (all texts empty: 22 bytes)
//   ProductCategory  t id, t name, i oid, b version  (the code before the name)
//   Branch           t id, t name, t po, t so, t shift, i poId, i soId,
//                    i shiftId, i oid, b version
//   BranchInfo       i branch, i bound, i quantity   (12 bytes)
//   PO               t remark, i id, i transDate, i payDate, i employee,
//                    i branch, b cancel
//   SO               t remark, i id, i transDate, i employee, i branch,
//                    b cancel
//   Shift            i id, i transDate, i employee, i from, i to, b cancel
//   Stock            i transDate, i employee, i branch, i product,
//                    i quantity, b cancel
//   EmpMsg           t message, i transDate, i from, i to, b version
//   PItem, SItem, ShItem   i product, i quantity     (8 bytes; the lines
//                    of an insert request after the document and i count)
//   ProductStock     t id, t name, i quantity, i oid (the reply of the get
//                    kinds "BS", "BP" and "ProductShift" after i -1)
//   NamedStockLine   t branch name, BranchInfo       (13 bytes at the least;
//                    the reply of the get kind "Product" is i -1, Product,
//                    i count, count x NamedStockLine; a line whose record is
//                    gone is sent as "" and an empty BranchInfo)
//
// Fields off the wire (oids of the stored record, Employee.messageDate,
// Product.branchInfos, the documents' item arrays) are neither written nor
// touched by a reader, so reading over a stored record keeps them.
//
// A reader's texts point into the payload it reads and live as long as those
// bytes. A payload that ends before the layout does raises ProtocolError and
// leaves the record exactly as it was: a reader changes its record only once
// every field has been read.
//
// The record types come from records/ and need no engine library: their
// references, dates and arrays are header-only value types.

#include <cstddef>

#include "records/branch.h"
#include "records/documents.h"
#include "records/emp_msg.h"
#include "records/employee.h"
#include "records/product.h"

namespace varnel {

// A product found by barcode or object id, with its stock at one branch. Not
// a table: the get handler fills it from the Product and the stock line.
struct ProductStock {
  const char* id = "";    // Product.id
  const char* name = "";  // Product.name
  int32_t quantity = 0;   // stock at the branch asked for ("BS" with branch 0: the total)
  int32_t oid = 0;        // the product's object id
};

// One stock line of a product as the get request sends it: the line with the
// name of its branch. Not a table.
struct NamedStockLine {
  const char* branchName = "";  // Branch.name, "" when the line is gone
  BranchInfo line;
};

class PayloadReader;
class PayloadWriter;

void writeRecord(const Employee& r, PayloadWriter& out);
void writeRecord(const Product& r, PayloadWriter& out);
void writeRecord(const ProductCategory& r, PayloadWriter& out);
void writeRecord(const Branch& r, PayloadWriter& out);
void writeRecord(const BranchInfo& r, PayloadWriter& out);
void writeRecord(const PO& r, PayloadWriter& out);
void writeRecord(const SO& r, PayloadWriter& out);
void writeRecord(const Shift& r, PayloadWriter& out);
void writeRecord(const Stock& r, PayloadWriter& out);
void writeRecord(const EmpMsg& r, PayloadWriter& out);
void writeRecord(const PItem& r, PayloadWriter& out);
void writeRecord(const SItem& r, PayloadWriter& out);
void writeRecord(const ShItem& r, PayloadWriter& out);
void writeRecord(const ProductStock& r, PayloadWriter& out);
void writeRecord(const NamedStockLine& r, PayloadWriter& out);

void readRecord(Employee& r, PayloadReader& in);
void readRecord(Product& r, PayloadReader& in);
void readRecord(ProductCategory& r, PayloadReader& in);
void readRecord(Branch& r, PayloadReader& in);
void readRecord(BranchInfo& r, PayloadReader& in);
void readRecord(PO& r, PayloadReader& in);
void readRecord(SO& r, PayloadReader& in);
void readRecord(Shift& r, PayloadReader& in);
void readRecord(Stock& r, PayloadReader& in);
void readRecord(EmpMsg& r, PayloadReader& in);
void readRecord(PItem& r, PayloadReader& in);
void readRecord(SItem& r, PayloadReader& in);
void readRecord(ShItem& r, PayloadReader& in);
void readRecord(ProductStock& r, PayloadReader& in);
void readRecord(NamedStockLine& r, PayloadReader& in);

// Bytes each layout takes at the least (all texts empty), for
// PayloadReader::getCount of the lines that follow a count.
inline constexpr size_t kItemLineWireSize = 8;
inline constexpr size_t kBranchInfoWireSize = 12;
inline constexpr size_t kNamedStockLineWireSize = 1 + kBranchInfoWireSize;

}  // namespace varnel
