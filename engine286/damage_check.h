#pragma once
// The whole-file check a server runs on a database before it serves it, or
// lets it replace the one it serves: a walk of the committed state, from the
// file layout alone, that finds what a reader would otherwise trip over later
// (a request failing, or a write landing on another object). It finds:
//   - the object index: an entry of no known kind, or whose object is not
//     whole inside the file, not aligned, or lies over the header, an index
//     area or another object; an object the allocation bitmap does not mark
//     (it would be handed out again); a free list that holds a live id, leaves
//     the index or goes round; a clean file whose working index is not a copy
//     of the committed one;
//   - the metatable and every table row: texts and field records outside the
//     row, fields outside the fixed part, field types the engine never stores;
//   - every table's rows: a row that is no record, or is shorter than its
//     table's fixed part, a chain not linked both ways, not as long as the
//     table counts or not ending at its last row, a row in two chains, a
//     text or array outside its record, a text without its NUL;
//   - the hash and T-tree indices: objects of the wrong kind, a bucket item
//     in the wrong bucket, any indexed record that is not a row of its table,
//     an index holding more items than its table has rows.
// It judges no values: a name, a quantity, a reference to another record.
//
// The committed state is what an open recovers to, so a file that passes is
// safe to recover (the last rows' next links, which a transaction cut short
// may have set, are left to the recovery).

#include <cstdint>
#include <string>

// base: the file's bytes, fileSize of them (at least a page), mapped or read;
// the header's root rule (file_header_check.h) already holds for them.
// Returns "" when nothing is wrong, else the first problem found, in the
// engine's words (for the standard error stream).
std::string dbFindDamage(const char* base, uint64_t fileSize);
