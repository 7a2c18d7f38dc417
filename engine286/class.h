#pragma once
// Table and field descriptors: how each record class is laid out in the file.
//
// A record class lists its fields in a describe function; its dbTableDescriptor
// lays them out once, at registration, at their natural alignment after the
// 12-byte record header, and joins the program-wide registration list. The
// layout fixes where every field lives in a stored record, which fields carry a
// hash or tree index, and whether stored and application forms coincide.
// Opening a database binds each descriptor to its stored table row.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine286/array.h"
#include "engine286/datetime.h"
#include "engine286/reference.h"

class dbDatabase;
class dbTableDescriptor;
class dbFieldDescriptor;
class dbUnpackPlan;

// Stored field type codes; the numbers are written in every table row.
enum dbFieldType {
  dbFieldBool = 0,
  dbFieldInt1 = 1,
  dbFieldInt2 = 2,
  dbFieldInt4 = 3,
  dbFieldInt8 = 4,
  dbFieldReal4 = 5,
  dbFieldReal8 = 6,
  dbFieldString = 7,     // {count, offset}; count includes the NUL
  dbFieldReference = 8,  // 4-byte object id
  dbFieldArray = 9,      // {count, offset}
  dbFieldMethodBool = 10,  // 10 + t: a method returning type t; not stored
  dbFieldMethodInt4 = 13,
  dbFieldStructure = 19,  // its components follow it in the layout
  dbFieldRawBinary = 20,
  dbFieldUnknown = 22,  // conversion only: the stored table lacks the field
};

// Bytes of a stored scalar of that type; 0 for the other types.
constexpr size_t dbScalarSize(int type) {
  switch (type) {
    case dbFieldBool:
    case dbFieldInt1:
      return 1;
    case dbFieldInt2:
      return 2;
    case dbFieldInt4:
    case dbFieldReal4:
    case dbFieldReference:
      return 4;
    case dbFieldInt8:
    case dbFieldReal8:
      return 8;
    default:
      return 0;
  }
}

// Index kinds a field may declare (a bit set).
enum dbIndexKind {
  HASHED = 1,
  INDEXED = 2,
  dbIndexCreatedNow = int(0x80000000u),  // made during the running schema load
};

// Calls a method of a stored structure on behalf of a query, for example
// dbDateTime::year on a record's "transDate".
class dbAnyMethodTrampoline {
 public:
  explicit dbAnyMethodTrampoline(dbFieldDescriptor* method) : method(method) {}
  virtual ~dbAnyMethodTrampoline() = default;
  // storedRecord: the stored record (header included); result: an int4 place.
  virtual void invoke(const char* storedRecord, void* result) = 0;
  // A trampoline to use instead (the fast form); the caller owns it.
  virtual std::unique_ptr<dbAnyMethodTrampoline> optimize() = 0;

  dbFieldDescriptor* const method;  // borrowed: the method's own descriptor
};

// One field, structure component, array element or date method.
//
// Descriptors are made by a describe function (dbDescribeField and the as*
// setters) and owned by their table descriptor once it is registered. Names
// passed in must outlive the descriptor (literals, in practice).
class dbFieldDescriptor {
 public:
  using ArraySetter = void (*)(dbAnyArray* array, const void* elements, int32_t count);
  using Comparator = int (*)(const void* a, const void* b, size_t size);

  // The component constructor: structure type, sizes as given, no attributes.
  dbFieldDescriptor(const char* name, size_t memOffset, size_t size, int indexKinds = 0,
                    const char* inverseName = nullptr, dbFieldDescriptor* components = nullptr);
  // A date method: name only, sameLayout.
  explicit dbFieldDescriptor(const char* name);
  ~dbFieldDescriptor();
  dbFieldDescriptor(const dbFieldDescriptor&) = delete;
  dbFieldDescriptor& operator=(const dbFieldDescriptor&) = delete;

  // Type setters: each fixes the field's type and returns the field.
  dbFieldDescriptor* asBool();
  dbFieldDescriptor* asInt1();
  dbFieldDescriptor* asInt2();
  dbFieldDescriptor* asInt4();
  dbFieldDescriptor* asInt8();
  dbFieldDescriptor* asReal4();
  dbFieldDescriptor* asReal8();
  dbFieldDescriptor* asString();
  dbFieldDescriptor* asRawBinary(size_t size, Comparator comparator);
  dbFieldDescriptor* asReference(const char* targetTableName);
  // An array whose element is described by `element` (name "[]").
  dbFieldDescriptor* asArray(dbFieldDescriptor* element, ArraySetter setter, size_t memSize, size_t memAlignment);
  dbFieldDescriptor* asReferenceArray(const char* targetTableName, ArraySetter setter);
  dbFieldDescriptor* asDateTime();
  // The system's own reference and array-of-reference columns.
  dbFieldDescriptor* asBranchRef() { return asReference("Branch"); }
  dbFieldDescriptor* asCategoryRef() { return asReference("ProductCategory"); }
  dbFieldDescriptor* asEmployeeRef() { return asReference("Employee"); }
  dbFieldDescriptor* asProductRef() { return asReference("Product"); }
  dbFieldDescriptor* asBranchInfoRefArray() { return asReferenceArray("BranchInfo", &referenceArraySetter); }
  dbFieldDescriptor* asPItemRefArray() { return asReferenceArray("PItem", &referenceArraySetter); }
  dbFieldDescriptor* asShItemRefArray() { return asReferenceArray("ShItem", &referenceArraySetter); }
  dbFieldDescriptor* asSItemRefArray() { return asReferenceArray("SItem", &referenceArraySetter); }

  // Appends the ring `tail` after this ring; returns this (the head).
  dbFieldDescriptor* chain(dbFieldDescriptor* tail);

  // Finds a component by name in this field's ring of components.
  dbFieldDescriptor* findSymbol(const char* name) const;

  // --- Record packing (record.cpp). ------------------------------------------
  // Bytes of the stored form of `record` (an application object).
  size_t packedSize(const char* record, size_t fixedSize) const;
  // Packs the ring starting at this field into dst; varying bytes start at
  // `offset` (relative to dst). Returns the offset after the last byte.
  size_t pack(char* dst, const char* record, size_t offset) const;
  // Over the ring starting at this field: sets the changed bit of every
  // indexed field whose stored value differs from the record's (the whole
  // application record) and clears it on the others.
  void markChangedKeys(const char* storedRecord, size_t storedSize, const char* record);

  // --- Schema conversion (schema.cpp). ---------------------------------------
  // Converts the ring starting at this field from an old stored record (of the
  // layout named by each field's oldType, oldOffset and oldSize) and appends
  // the varying bytes to `out`, whose first bytes are the new fixed part.
  // `base` is where offsets of this ring count from within `out` (0 for a
  // record, the element's start for an array element).
  void convert(std::vector<char>& out, size_t base, const char* oldRecord, size_t oldSize, size_t oldBase) const;
  // Bytes of the converted record.
  size_t convertedSize(const char* oldRecord, size_t oldSize, size_t fixedSize) const;

  bool isStored() const { return dbType != dbFieldMethodInt4 && dbType != dbFieldMethodBool; }

  // Attribute bits.
  enum {
    InArray = 1,          // part of an array element
    HasVaryingParts = 2,  // a string or array lies inside
    SameLayout = 4,       // stored bytes equal the application bytes
    Changed = 8,          // update: an indexed key changed
  };

  dbFieldDescriptor* next = this;           // ring of siblings
  dbFieldDescriptor* prev = this;
  dbFieldDescriptor* nextInLayout = nullptr;  // the table's list of laid-out fields
  dbFieldDescriptor* nextHashed = nullptr;
  dbFieldDescriptor* nextTreeIndexed = nullptr;
  dbFieldDescriptor* nextInverse = nullptr;
  int fieldNumber = 0;  // position in the layout list
  const char* name;     // own name; borrowed
  std::string fullName;  // "a.b" for a component, "a[]" for an array element
  dbTableDescriptor* targetTable = nullptr;  // resolved when the database binds
  std::string targetTableName;               // referenced table, "" when none
  dbTableDescriptor* ownerTable = nullptr;
  dbFieldDescriptor* inverseField = nullptr;
  const char* inverseName = nullptr;
  int dbType = dbFieldStructure;
  int memType = dbFieldStructure;
  int indexKinds = 0;
  int dbOffset = 0;   // in the stored fixed part (of the record, or of the element)
  int memOffset = 0;  // in the application object (or structure)
  int recordMemOffset = 0;  // from the start of the application record (fields outside arrays)
  dbFieldDescriptor* subfields = nullptr;  // components, element, or a string's "[]"
  oid_t hashIndex = 0;  // index objects, 0 when none
  oid_t treeIndex = 0;
  int dbSize = 0;
  int memSize = 0;
  int alignment = 1;     // stored alignment
  int memAlignment = 1;  // alignment in the application object
  Comparator comparator = nullptr;
  int attributes = 0;
  int oldType = dbFieldUnknown;  // the stored field while a table is converted
  int oldOffset = 0;
  int oldSize = 0;
  std::unique_ptr<dbAnyMethodTrampoline> trampoline;  // date methods only
  ArraySetter arraySetter = nullptr;                  // arrays only

 private:
  friend class dbTableDescriptor;
  static void referenceArraySetter(dbAnyArray* array, const void* elements, int32_t count);
  // Lays out the ring starting at this field (see dbTableDescriptor).
  size_t layout(const std::string& prefix, int base, int mask, int parentAttributes, int* parentAttrOut,
                dbTableDescriptor* table);
};

// One record class (and, once a database is open, its stored table).
//
// Registration: constructing a descriptor lays it out and puts it first on the
// program-wide list; destroying it takes it off. Descriptors are made before a
// database opens them and live until the program ends. Not thread-safe: make
// them at start-up (function-local statics or explicit calls).
class dbTableDescriptor {
 public:
  using DescribeFunction = dbFieldDescriptor* (*)();

  dbTableDescriptor(const char* name, dbDatabase* db, size_t classSize, DescribeFunction describe,
                    dbTableDescriptor* cloneSource = nullptr);
  ~dbTableDescriptor();
  dbTableDescriptor(const dbTableDescriptor&) = delete;
  dbTableDescriptor& operator=(const dbTableDescriptor&) = delete;

  // The most recently registered descriptor; follow `next`.
  static dbTableDescriptor* registered();
  // Finds a registered descriptor by table name; null when none.
  static dbTableDescriptor* findRegistered(const std::string& name);

  dbDatabase* getDatabase() const;
  // A top-level field by name; null when none.
  dbFieldDescriptor* findSymbol(const char* name) const;
  // Any laid-out field by its full name ("transDate.stamp"); null when none.
  dbFieldDescriptor* findField(const std::string& fullName) const;
  // The laid-out fields in stored order.
  std::vector<dbFieldDescriptor*> layoutFields() const;
  // Bytes of this table's row in the metatable.
  size_t tableRowSize() const;

  dbTableDescriptor* next = nullptr;       // registration list
  dbTableDescriptor* nextBound = nullptr;  // the database's bound tables
  const char* name;
  oid_t tableOid = 0;  // its metatable row; 0 while unbound
  dbFieldDescriptor* fieldRing = nullptr;  // as the describe function returned it
  dbFieldDescriptor* hashList = nullptr;
  dbFieldDescriptor* treeList = nullptr;
  dbFieldDescriptor* inverseList = nullptr;
  dbFieldDescriptor* layoutHead = nullptr;
  dbFieldDescriptor** layoutTail = &layoutHead;
  dbDatabase* database = nullptr;  // the bound database, or none
  bool boundAtCreation = false;
  bool staticFlag = true;
  size_t memSize = 0;
  size_t fixedSize = 0;  // record header plus fixed part
  int fieldCount = 0;    // laid-out fields
  int nColumns = 0;      // top-level fields
  dbTableDescriptor* cloneSource = nullptr;
  DescribeFunction describeFunction = nullptr;
  std::unique_ptr<const dbUnpackPlan> unpackPlan;  // how a fetch fills the application object

 private:
  friend class dbFieldDescriptor;
  void collectOwned(dbFieldDescriptor* ring);
  std::vector<std::unique_ptr<dbFieldDescriptor>> owned;  // every descriptor of the table
};

// --- Describing fields by their C++ type. -------------------------------------

template <class T>
struct dbFieldTraits;  // undefined: a type the engine cannot store

template <class T>
dbFieldDescriptor* dbDescribeField(const char* name, size_t offset, int indexKinds = 0,
                                   const char* inverseName = nullptr) {
  auto* field = new dbFieldDescriptor(name, offset, sizeof(T), indexKinds, inverseName);
  field->memAlignment = int(alignof(T));
  return dbFieldTraits<T>::describe(field);
}

template <> struct dbFieldTraits<bool> { static dbFieldDescriptor* describe(dbFieldDescriptor* f) { return f->asBool(); } };
template <> struct dbFieldTraits<signed char> { static dbFieldDescriptor* describe(dbFieldDescriptor* f) { return f->asInt1(); } };
template <> struct dbFieldTraits<int16_t> { static dbFieldDescriptor* describe(dbFieldDescriptor* f) { return f->asInt2(); } };
template <> struct dbFieldTraits<int32_t> { static dbFieldDescriptor* describe(dbFieldDescriptor* f) { return f->asInt4(); } };
template <> struct dbFieldTraits<int64_t> { static dbFieldDescriptor* describe(dbFieldDescriptor* f) { return f->asInt8(); } };
template <> struct dbFieldTraits<float> { static dbFieldDescriptor* describe(dbFieldDescriptor* f) { return f->asReal4(); } };
template <> struct dbFieldTraits<double> { static dbFieldDescriptor* describe(dbFieldDescriptor* f) { return f->asReal8(); } };
template <> struct dbFieldTraits<const char*> { static dbFieldDescriptor* describe(dbFieldDescriptor* f) { return f->asString(); } };
template <> struct dbFieldTraits<char*> { static dbFieldDescriptor* describe(dbFieldDescriptor* f) { return f->asString(); } };
template <> struct dbFieldTraits<dbDateTime> { static dbFieldDescriptor* describe(dbFieldDescriptor* f) { return f->asDateTime(); } };
// A reference names its target table through T::dbTableName.
template <class T>
struct dbFieldTraits<dbReference<T>> {
  static dbFieldDescriptor* describe(dbFieldDescriptor* f) { return f->asReference(T::dbTableName); }
};
template <class T>
struct dbFieldTraits<dbArray<dbReference<T>>> {
  static dbFieldDescriptor* describe(dbFieldDescriptor* f) {
    return f->asReferenceArray(T::dbTableName, &dbArray<dbReference<T>>::arraySetter);
  }
};
// Arrays of plain values (the exception log's byte buffer).
template <class T>
struct dbFieldTraits<dbArray<T>> {
  static dbFieldDescriptor* describe(dbFieldDescriptor* f) {
    auto* element = new dbFieldDescriptor("[]", 0, sizeof(T));
    element->memAlignment = int(alignof(T));
    dbFieldTraits<T>::describe(element);
    return f->asArray(element, &dbArray<T>::arraySetter, sizeof(dbArray<T>), alignof(dbArray<T>));
  }
};

// The fields of Class in describe order: DB_FIELD(Product, id), DB_KEY(Product,
// barcode, HASHED). Chain them with dbFieldDescriptor::chain or dbFieldList.
#define DB_FIELD(Class, member) \
  dbDescribeField<std::remove_cv_t<decltype(Class::member)>>(#member, offsetof(Class, member))
#define DB_KEY(Class, member, kinds) \
  dbDescribeField<std::remove_cv_t<decltype(Class::member)>>(#member, offsetof(Class, member), kinds)

// Chains the given fields into one ring, in order; returns its head.
dbFieldDescriptor* dbFieldList(std::initializer_list<dbFieldDescriptor*> fields);

// --- Method trampolines (the date parts a query may call). --------------------

// Fast form: calls the method straight on the stored bytes of the structure.
template <class T, class R>
class dbMethodFastTrampoline : public dbAnyMethodTrampoline {
 public:
  using Method = R (T::*)() const;
  dbMethodFastTrampoline(dbFieldDescriptor* method, Method fn) : dbAnyMethodTrampoline(method), fn(fn) {}
  void invoke(const char* storedRecord, void* result) override {
    T value;
    std::memcpy(static_cast<void*>(&value), storedRecord + method->dbOffset, sizeof(T));
    R r = (value.*fn)();
    std::memcpy(result, &r, sizeof(R));
  }
  std::unique_ptr<dbAnyMethodTrampoline> optimize() override { return nullptr; }

 private:
  Method fn;
};

// Plain form: unpacks the stored components into an empty object first.
template <class T, class R>
class dbMethodTrampoline : public dbAnyMethodTrampoline {
 public:
  using Method = R (T::*)() const;
  dbMethodTrampoline(dbFieldDescriptor* method, Method fn) : dbAnyMethodTrampoline(method), fn(fn) {}
  void invoke(const char* storedRecord, void* result) override {
    T value;
    dbFieldDescriptor* components = method->subfields;
    dbFieldDescriptor* c = components;
    do {
      std::memcpy(reinterpret_cast<char*>(&value) + c->memOffset, storedRecord + c->dbOffset, size_t(c->dbSize));
      c = c->next;
    } while (c != components && c->isStored());
    R r = (value.*fn)();
    std::memcpy(result, &r, sizeof(R));
  }
  std::unique_ptr<dbAnyMethodTrampoline> optimize() override {
    return std::make_unique<dbMethodFastTrampoline<T, R>>(method, fn);
  }

 private:
  Method fn;
};
