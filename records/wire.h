#pragma once
// The record layouts of protocol/record_layouts.h over a live connection, for
// the server's handlers: a writer appends to the send buffer, a reader takes
// its fields at the receive buffer's read position and moves it past them.
// The layouts themselves are written once, in protocol/.
//
// A payload that ends before the layout does raises ProtocolError (a
// dbException of class 0) and leaves both the record and the read position
// as they were.

#include <cstddef>
#include <cstdint>

#include "protocol/record_layouts.h"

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

using varnel::kBranchInfoWireSize;
using varnel::kItemLineWireSize;

// Reads an int32 count of entries that follow, each at least minEntrySize
// bytes (> 0) on the wire (PayloadReader::getCount at the read position).
int32_t readCount(WWWconnection& c, size_t minEntrySize);
