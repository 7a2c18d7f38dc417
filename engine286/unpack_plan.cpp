/*
 * Builds, once per field ring, a flat list of steps that turns a stored record into its
 * application object, and runs that list on every fetch. The constructor walks the top-level ring
 * through add. add recurses into structures with the memory base shifted, turns texts and arrays
 * into steps that read a dbVarying header, and merges neighbouring fixed fields into one Copy.
 * unpack runs the steps in order, checking each varying part against srcSize.
 */
#include "engine286/unpack_plan.h"

#include <cstring>

#include "engine286/exception.h"
#include "engine286/file_layout.h"

dbUnpackPlan::dbUnpackPlan(const dbFieldDescriptor* fieldRing) {
  if (fieldRing != nullptr) add(fieldRing, 0);
}

void dbUnpackPlan::add(const dbFieldDescriptor* ring, int memBase) {
  const dbFieldDescriptor* fd = ring;
  do {
    // The walk stops at the first field that is not stored, so any fields after it in the ring get
    // no step.
    if (!fd->isStored()) break;
    int memOffset = memBase + fd->memOffset;
    switch (fd->dbType) {
      case dbFieldString:
        steps.push_back({Kind::Text, fd->dbOffset, memOffset, 0});
        break;
      case dbFieldArray:
        // Only arrays of plain elements are stored (pack refuses the rest):
        // another array is left without a setter and refused when fetched.
        steps.push_back({Kind::Array, fd->dbOffset, memOffset, uint32_t(fd->subfields->dbSize),
                         uint32_t(fd->subfields->alignment),
                         (fd->attributes & dbFieldDescriptor::SameLayout) != 0 ? fd->arraySetter : nullptr});
        break;
      case dbFieldStructure:
        add(fd->subfields, memOffset);
        break;
      default: {
        size_t size = fd->dbType == dbFieldRawBinary ? size_t(fd->dbSize) : dbScalarSize(fd->dbType);
        dbCheck(size != 0);
        Step* last = steps.empty() ? nullptr : &steps.back();
        // A field merges only when it follows the last Copy directly in both forms. For example, a
        // 4-byte Copy at dbOffset 8 and memOffset 16 grows to 12 bytes when an 8-byte field sits
        // at dbOffset 12 and memOffset 20.
        if (last != nullptr && last->kind == Kind::Copy && last->dbOffset + int32_t(last->size) == fd->dbOffset &&
            last->memOffset + int32_t(last->size) == memOffset) {
          last->size += uint32_t(size);
        } else {
          steps.push_back({Kind::Copy, fd->dbOffset, memOffset, uint32_t(size)});
        }
        break;
      }
    }
    fd = fd->next;
  } while (fd != ring);
}

void dbUnpackPlan::unpack(char* record, const char* src, size_t srcSize) const {
  for (const Step& step : steps) {
    if (step.kind == Kind::Copy) {
      std::memcpy(record + step.memOffset, src + step.dbOffset, step.size);
      continue;
    }
    dbVarying v;
    std::memcpy(&v, src + step.dbOffset, sizeof v);
    size_t elementSize = step.kind == Kind::Text ? 1 : step.size;
    // The offset is checked first, so srcSize - v.offset cannot underflow. The count is widened to
    // 64 bits before multiplying, so a large count cannot wrap.
    dbCheck(v.offset <= srcSize && uint64_t(v.count) * elementSize <= srcSize - v.offset);
    if (step.kind == Kind::Text) {
      // A text needs at least one byte, and its last byte must be NUL, so the pointer stored below
      // reads as a C string that ends inside src.
      dbCheck(v.count >= 1 && src[v.offset + v.count - 1] == '\0');
      const char* text = src + v.offset;
      std::memcpy(record + step.memOffset, &text, sizeof text);
    } else {
      dbCheck(step.setter != nullptr && v.offset % step.alignment == 0);
      // An empty array gets a null data pointer rather than a pointer into src.
      step.setter(reinterpret_cast<dbAnyArray*>(record + step.memOffset), v.count ? src + v.offset : nullptr,
                  int32_t(v.count));
    }
  }
}
