#pragma once
// Checks a database file's header from its bytes alone, without opening or
// mapping the file: what makes a file one of ours before anything trusts it.
//
// The engine's open applies the root rule below to every existing file. A file
// that is to replace the database (a restore) must pass the whole check,
// which is stricter than open in one way: open recovers a dirty file whatever
// size its header names, while a file taken from an archive must be whole, so
// its header must name its real size. The running engine keeps that true at
// every commit (the header learns a new size as the file grows), so every
// backup of a live database passes.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine286/file_layout.h"

enum class dbHeaderProblem {
  none,
  tooSmall,        // shorter than one page: no header and index fit
  tooLarge,        // beyond what 31-bit offsets reach
  wrongFormat,     // not format 2.86: not a file of this engine
  notInitialized,  // its creation never finished
  invalidRoot,     // the committed root is not 0 or 1, or an index area lies outside the file
  sizeMismatch,    // the header names another size than the file has: cut short or padded
};

// True when a root's oid counts agree with each other and both of its index
// areas start quantum-aligned past the header page and end inside a file of
// fileSize bytes.
inline bool dbRootFits(const dbRoot& root, uint64_t fileSize) {
  auto areaFits = [fileSize](uint64_t offset, uint64_t capacity) {
    return offset >= dbPageSize && offset % dbAllocationQuantum == 0 &&
           offset + capacity * sizeof(oid_t) <= fileSize;
  };
  return root.usedOids >= dbFirstUserId && root.usedOids <= root.indexCapacity &&
         root.usedOids <= root.nextIndexCapacity && root.freeOidList < root.usedOids &&
         areaFits(root.indexOffset, root.indexCapacity) && areaFits(root.nextIndexOffset, root.nextIndexCapacity);
}

// The header at the start of `bytes` (byteCount of them; fewer than a header
// counts as too small) of a file that is fileSize bytes long. A clean file
// must have both roots sound, a dirty one its committed root, as open requires.
inline dbHeaderProblem checkDatabaseHeader(const void* bytes, std::size_t byteCount, uint64_t fileSize) {
  if (fileSize < dbPageSize || byteCount < sizeof(dbHeader)) return dbHeaderProblem::tooSmall;
  if (fileSize > dbMaxFileSize) return dbHeaderProblem::tooLarge;
  dbHeader header;
  std::memcpy(&header, bytes, sizeof header);
  if (header.formatMajor != dbFormatMajor || header.formatMinor != dbFormatMinor) {
    return dbHeaderProblem::wrongFormat;
  }
  if (header.initializedFlag != 1) return dbHeaderProblem::notInitialized;
  // Before the roots: a file cut short may lose its index areas too, and is
  // best told as cut short.
  if (header.fileSize != fileSize) return dbHeaderProblem::sizeMismatch;
  if (header.committedRoot > 1) return dbHeaderProblem::invalidRoot;
  const bool clean = header.dirtyFlag == 0;
  for (uint32_t r = 0; r < 2; r++) {
    if ((r == header.committedRoot || clean) && !dbRootFits(header.root[r], fileSize)) {
      return dbHeaderProblem::invalidRoot;
    }
  }
  return dbHeaderProblem::none;
}
