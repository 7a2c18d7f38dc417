/*
 * Turns describe functions into laid-out table descriptors. The as* setters fix each field's
 * stored and in-memory type, size and alignment; chain and dbFieldList link fields into circular
 * doubly linked sibling rings. The table constructor runs the describe function, takes ownership
 * of every descriptor reachable through the rings, then calls layout, which walks the ring
 * recursively into structures and array elements. Layout gives each stored field its stored offset
 * after the 12-byte header, appends it to the table's layout list, puts hashed, tree-indexed and
 * inverse fields on the table's lists, and clears SameLayout wherever stored and application bytes
 * differ. Non-clone descriptors are kept on a singly linked registration list.
 */
#include "engine286/class.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine286/exception.h"
#include "engine286/unpack_plan.h"

namespace {

// Correct only for power-of-two alignments: alignUp(13, 4) = 16 & ~3 = 16, while alignUp(12, 4)
// stays 12.
int alignUp(int value, int alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// The program-wide registration list. A function-local static, so that
// descriptors made during static initialisation find it constructed.
dbTableDescriptor*& registrationHead() {
  static dbTableDescriptor* head = nullptr;
  return head;
}

}  // namespace

// --- dbFieldDescriptor --------------------------------------------------------

dbFieldDescriptor::dbFieldDescriptor(const char* name, size_t memOffset, size_t size, int indexKinds,
                                     const char* inverseName, dbFieldDescriptor* components)
    : name(name), inverseName(inverseName), indexKinds(indexKinds), memOffset(int(memOffset)),
      subfields(components), dbSize(int(size)), memSize(int(size)), alignment(int(size)),
      memAlignment(int(size)) {
  // The size doubles as the alignment, so any size other than 1, 2, 4 or 8 (a 12-byte structure,
  // say) falls back to 1; layout later gives a structure its largest component's alignment.
  if (alignment <= 0 || alignment > 8 || (alignment & (alignment - 1)) != 0) alignment = memAlignment = 1;
}

dbFieldDescriptor::dbFieldDescriptor(const char* name) : name(name), attributes(SameLayout) {}

dbFieldDescriptor::~dbFieldDescriptor() = default;

dbFieldDescriptor* dbFieldDescriptor::asBool() { dbType = memType = dbFieldBool; dbSize = alignment = 1; return this; }
dbFieldDescriptor* dbFieldDescriptor::asInt1() { dbType = memType = dbFieldInt1; dbSize = alignment = 1; return this; }
dbFieldDescriptor* dbFieldDescriptor::asInt2() { dbType = memType = dbFieldInt2; dbSize = alignment = 2; return this; }
dbFieldDescriptor* dbFieldDescriptor::asInt4() { dbType = memType = dbFieldInt4; dbSize = alignment = 4; return this; }
dbFieldDescriptor* dbFieldDescriptor::asInt8() { dbType = memType = dbFieldInt8; dbSize = alignment = 8; return this; }
dbFieldDescriptor* dbFieldDescriptor::asReal4() { dbType = memType = dbFieldReal4; dbSize = alignment = 4; return this; }
dbFieldDescriptor* dbFieldDescriptor::asReal8() { dbType = memType = dbFieldReal8; dbSize = alignment = 8; return this; }

dbFieldDescriptor* dbFieldDescriptor::asString() {
  dbType = memType = dbFieldString;
  // Stored as an 8-byte {count, offset} pair aligned to 4; in memory it is a pointer, so the two
  // forms never share a layout.
  dbSize = 8;
  alignment = 4;
  memSize = int(sizeof(char*));
  memAlignment = int(alignof(char*));
  auto* chars = new dbFieldDescriptor("[]", 0, 1);
  chars->asInt1();
  subfields = chars;
  return this;
}

dbFieldDescriptor* dbFieldDescriptor::asRawBinary(size_t size, Comparator compare) {
  dbType = memType = dbFieldRawBinary;
  dbSize = memSize = int(size);
  comparator = compare;
  return this;
}

dbFieldDescriptor* dbFieldDescriptor::asReference(const char* targetName) {
  dbType = memType = dbFieldReference;
  dbSize = alignment = 4;
  memSize = memAlignment = 4;
  // A null target becomes "", which the field comments treat as no referenced table.
  targetTableName = targetName ? targetName : "";
  return this;
}

dbFieldDescriptor* dbFieldDescriptor::asArray(dbFieldDescriptor* element, ArraySetter setter, size_t arrayMemSize,
                                              size_t arrayMemAlignment) {
  dbType = memType = dbFieldArray;
  dbSize = 8;
  alignment = 4;
  memSize = int(arrayMemSize);
  memAlignment = int(arrayMemAlignment);
  arraySetter = setter;
  subfields = element;
  return this;
}

dbFieldDescriptor* dbFieldDescriptor::asReferenceArray(const char* targetName, ArraySetter setter) {
  auto* element = new dbFieldDescriptor("[]", 0, sizeof(oid_t));
  element->asReference(targetName);
  return asArray(element, setter, sizeof(dbArray<dbAnyReference>), alignof(dbArray<dbAnyReference>));
}

void dbFieldDescriptor::referenceArraySetter(dbAnyArray* array, const void* elements, int32_t count) {
  // Arrays of references always refer to the stored ids; no typed area needed.
  if (elements != nullptr || count == 0) {
    // The stored ids are referred to in place, not copied; with no elements and a nonzero count
    // the array owns count default references instead.
    array->refer(elements, count);
  } else {
    static_cast<dbArray<dbAnyReference>*>(array)->assign(nullptr, count);
  }
}

// In a ring the head's prev is its last node. Chaining single A with single B: last = A, tailLast
// = B, then A.next = B, B.prev = A, B.next = A and A.prev = B, giving the ring A, B.
dbFieldDescriptor* dbFieldDescriptor::chain(dbFieldDescriptor* tail) {
  if (tail == nullptr) return this;
  dbFieldDescriptor* last = prev;
  dbFieldDescriptor* tailLast = tail->prev;
  last->next = tail;
  tail->prev = last;
  tailLast->next = this;
  prev = tailLast;
  return this;
}

dbFieldDescriptor* dbFieldDescriptor::findSymbol(const char* wanted) const {
  if (subfields == nullptr) return nullptr;
  dbFieldDescriptor* fd = subfields;
  // Each component is visited once; the walk stops on returning to the first, and the first name
  // match wins.
  do {
    if (std::strcmp(fd->name, wanted) == 0) return fd;
  } while ((fd = fd->next) != subfields);
  return nullptr;
}

dbFieldDescriptor* dbFieldList(std::initializer_list<dbFieldDescriptor*> fields) {
  dbFieldDescriptor* head = nullptr;
  // The first field becomes the head and each later one is spliced in after the ring built so far;
  // an empty list gives null.
  for (dbFieldDescriptor* fd : fields) head = head ? head->chain(fd) : fd;
  return head;
}

// Lays out the ring that starts at this field; returns the application bytes the
// ring's fields take. `parentAttributes` gains HasVaryingParts and loses
// SameLayout as the fields require.
size_t dbFieldDescriptor::layout(const std::string& prefix, int base, int mask, int parentAttributes,
                                 int* parentAttrOut, dbTableDescriptor* table) {
  dbFieldDescriptor* first = this;
  dbFieldDescriptor* fd = this;
  do {
    // The first method ends this pass, so stored fields placed after a method in the ring are
    // never laid out.
    if (!fd->isStored()) break;
    fd->fullName = prefix + fd->name;
    if (prefix.empty()) table->nColumns += 1;
    fd->ownerTable = table;
    // base is 12 for the record, so a top-level field at memOffset 8 gets 8; a component adds its
    // structure's memOffset through base.
    fd->recordMemOffset = base - 12 + fd->memOffset;
    // Clears only the index bits the mask lacks, so a structure component keeps HASHED only if the
    // structure itself declares HASHED.
    fd->indexKinds &= (mask | ~(HASHED | INDEXED));
    // Earlier attributes are discarded; only InArray comes from the parent.
    fd->attributes = (parentAttributes & InArray) | SameLayout;
    if (fd->inverseName != nullptr) {
      dbCheck((fd->attributes & InArray) == 0);
      dbCheck(fd->dbType == dbFieldReference ||
              (fd->dbType == dbFieldArray && fd->subfields->dbType == dbFieldReference));
      fd->nextInverse = table->inverseList;
      table->inverseList = fd;
    }
    *table->layoutTail = fd;
    table->layoutTail = &fd->nextInLayout;
    fd->fieldNumber = table->fieldCount++;

    switch (fd->dbType) {
      case dbFieldString:
        // In memory a text is a pointer, never its stored {count, offset}.
        fd->attributes &= ~SameLayout;
        *parentAttrOut = (*parentAttrOut | HasVaryingParts) & ~SameLayout;
        break;
      case dbFieldArray: {
        *parentAttrOut = (*parentAttrOut | HasVaryingParts) & ~SameLayout;
        size_t savedFixed = table->fixedSize;
        // The element gets its own fixed part starting at 0, so its offsets count from the element
        // start and restoring savedFixed keeps element bytes out of the record's fixed size.
        table->fixedSize = 0;
        int elementAttributes = fd->attributes;
        fd->subfields->layout(fd->fullName, 0, HASHED | INDEXED, InArray, &elementAttributes, table);
        table->fixedSize = savedFixed;
        dbFieldDescriptor* element = fd->subfields;
        // The array keeps SameLayout only when its element has equal stored and memory sizes and
        // its own layout kept SameLayout.
        if (element->dbSize != element->memSize || (element->attributes & SameLayout) == 0) {
          fd->attributes &= ~SameLayout;
        }
        break;
      }
      case dbFieldStructure: {
        int structAttributes = fd->attributes;
        int largest = 1;
        // Stops at the first method or after a full circle of the components.
        for (dbFieldDescriptor* c = fd->subfields; c->isStored();) {
          largest = std::max(largest, c->alignment);
          c = c->next;
          if (c == fd->subfields) break;
        }
        fd->subfields->layout(fd->fullName + ".", base + fd->memOffset, fd->indexKinds, fd->attributes,
                              &structAttributes, table);
        fd->attributes = structAttributes;
        fd->alignment = largest;
        fd->dbOffset = fd->subfields->dbOffset;
        // Components at 12 (int4) and 16 (int2) leave fixedSize at 18, so dbOffset = 12 and dbSize
        // = alignUp(6, 4) = 8.
        fd->dbSize = alignUp(int(table->fixedSize) - fd->dbOffset, largest);
        if (fd->attributes & HasVaryingParts) *parentAttrOut |= HasVaryingParts;
        if ((fd->attributes & SameLayout) == 0) *parentAttrOut &= ~SameLayout;
        break;
      }
      default:
        break;
    }
    if (fd->dbType != dbFieldStructure) {
      // With fixedSize 13 an int4 is placed at 16 and fixedSize becomes 20.
      table->fixedSize = size_t(alignUp(int(table->fixedSize), fd->alignment));
      fd->dbOffset = int(table->fixedSize);
      table->fixedSize += size_t(fd->dbSize);
      // Because base 12 matches the header, a top-level field keeps SameLayout only while its
      // memory offset plus 12 equals its stored offset.
      if (base + fd->memOffset != fd->dbOffset) *parentAttrOut &= ~SameLayout;
      if (fd->indexKinds & (HASHED | INDEXED)) {
        // A hash or tree index on an array element fails this check.
        dbCheck((fd->attributes & InArray) == 0);
        if (fd->indexKinds & HASHED) {
          // Pushed at the front, so the hash and tree lists run in reverse layout order.
          fd->nextHashed = table->hashList;
          table->hashList = fd;
        }
        if (fd->indexKinds & INDEXED) {
          fd->nextTreeIndexed = table->treeList;
          table->treeList = fd;
        }
      }
    }
    fd = fd->next;
  } while (fd != first);

  // Methods after the fields read the structure's stored bytes.
  for (; fd != first && !fd->isStored(); fd = fd->next) {
    fd->dbOffset = first->dbOffset;
    // The method's subfields point back at the ring's first field, so a trampoline can walk the
    // structure's components.
    fd->subfields = first;
    fd->ownerTable = table;
    fd->fullName = prefix + fd->name;
    if ((*parentAttrOut & SameLayout) && fd->trampoline) fd->trampoline = fd->trampoline->optimize();
  }

  // Application bytes: the fields in memory order at their natural alignment.
  // A gap shows a field the describe function left out.
  std::vector<dbFieldDescriptor*> byOffset;
  dbFieldDescriptor* f = first;
  do {
    if (f->isStored()) byOffset.push_back(f);
    f = f->next;
  } while (f != first);
  std::sort(byOffset.begin(), byOffset.end(),
            [](const dbFieldDescriptor* a, const dbFieldDescriptor* b) { return a->memOffset < b->memOffset; });
  int end = 0;
  bool gap = false;
  for (dbFieldDescriptor* field : byOffset) {
    // A misplaced field marks a gap: int4 fields at 0 and 8 give alignUp(4, 4) = 4, not 8.
    if (alignUp(end, field->memAlignment) != field->memOffset) gap = true;
    end = std::max(end, field->memOffset + field->memSize);
  }
  // A gap returns 0, which makes the table constructor's memSize smaller than any nonempty class
  // and so triggers its warning.
  return gap ? 0 : size_t(end);
}

// --- dbTableDescriptor --------------------------------------------------------

dbTableDescriptor::dbTableDescriptor(const char* name, dbDatabase* db, size_t classSize, DescribeFunction describe,
                                     dbTableDescriptor* source)
    : name(name), database(db), boundAtCreation(db != nullptr), cloneSource(source),
      describeFunction(describe) {
  fieldRing = describe();
  // Must run before layout: layout points each method's subfields at its ring's first field, and a
  // later walk would take that ring a second time.
  collectOwned(fieldRing);
  // The stored fixed part begins after the 12-byte record header.
  fixedSize = 12;
  int attributes = dbFieldDescriptor::SameLayout;
  size_t described = fieldRing ? fieldRing->layout("", 12, HASHED | INDEXED, dbFieldDescriptor::SameLayout,
                                                   &attributes, this)
                               : 0;
  int largest = 1;
  for (dbFieldDescriptor* fd : layoutFields()) largest = std::max(largest, fd->memAlignment);
  // Rounded to the strictest memory alignment: 13 described bytes with an int8 field give 16.
  memSize = size_t(alignUp(int(described), largest));
  // Built after layout, since the plan is made from the laid-out ring.
  unpackPlan = std::make_unique<const dbUnpackPlan>(fieldRing);
  if (memSize < classSize) {
    std::fprintf(stderr, "Warning: may be not all fields of the class '%s' were described\n", name);
  }
  // Clones are kept off the registration list; every other descriptor becomes its new head.
  if (cloneSource == nullptr) {
    next = registrationHead();
    registrationHead() = this;
  }
}

dbTableDescriptor::~dbTableDescriptor() {
  if (cloneSource == nullptr) {
    // Walks the links themselves so the head can be unlinked like any other entry; a descriptor
    // not on the list changes nothing.
    for (dbTableDescriptor** link = &registrationHead(); *link != nullptr; link = &(*link)->next) {
      if (*link == this) {
        *link = next;
        break;
      }
    }
  }
}

void dbTableDescriptor::collectOwned(dbFieldDescriptor* ring) {
  if (ring == nullptr) return;
  dbFieldDescriptor* fd = ring;
  do {
    owned.emplace_back(fd);
    // Recurses into components, array elements and a string's character element.
    collectOwned(fd->subfields);
    fd = fd->next;
  } while (fd != ring);
}

dbTableDescriptor* dbTableDescriptor::registered() { return registrationHead(); }

// Searches from the most recent registration, so a later descriptor hides an earlier one of the
// same name.
dbTableDescriptor* dbTableDescriptor::findRegistered(const std::string& wanted) {
  for (dbTableDescriptor* t = registrationHead(); t != nullptr; t = t->next) {
    if (wanted == t->name) return t;
  }
  return nullptr;
}

dbDatabase* dbTableDescriptor::getDatabase() const { return database; }

dbFieldDescriptor* dbTableDescriptor::findSymbol(const char* wanted) const {
  // Searches only the top-level ring; components are found through findField.
  if (fieldRing == nullptr) return nullptr;
  dbFieldDescriptor* fd = fieldRing;
  do {
    if (std::strcmp(fd->name, wanted) == 0) return fd;
  } while ((fd = fd->next) != fieldRing);
  return nullptr;
}

dbFieldDescriptor* dbTableDescriptor::findField(const std::string& wanted) const {
  for (dbFieldDescriptor* fd = layoutHead; fd != nullptr; fd = fd->nextInLayout) {
    if (fd->fullName == wanted) return fd;
  }
  return nullptr;
}

std::vector<dbFieldDescriptor*> dbTableDescriptor::layoutFields() const {
  std::vector<dbFieldDescriptor*> fields;
  for (dbFieldDescriptor* fd = layoutHead; fd != nullptr; fd = fd->nextInLayout) fields.push_back(fd);
  return fields;
}

size_t dbTableDescriptor::tableRowSize() const {
  // For table "Branch" with fields "id" and "name" and no inverse or target names: 48 + 88 + 7,
  // plus 5 and 7, totals 155.
  size_t size = 48 + 44 * size_t(fieldCount) + std::strlen(name) + 1;
  for (dbFieldDescriptor* fd = layoutHead; fd != nullptr; fd = fd->nextInLayout) {
    size += fd->fullName.size() + 3 + (fd->inverseName ? std::strlen(fd->inverseName) : 0) +
            fd->targetTableName.size();
  }
  return size;
}

dbFieldDescriptor* dbFieldDescriptor::asDateTime() {
  // A date is a 4-byte structure in both forms.
  dbType = memType = dbFieldStructure;
  dbSize = memSize = alignment = memAlignment = 4;
  subfields = dbDateTime::describeComponents();
  return this;
}
