#pragma once
// The fields a compiled query reads: every field, structure component, array
// and method its condition loads, from the tested record itself or through
// references and array elements (`from.hdsn`, `current.name`,
// `branchInfos[0].quantity`), and every field its ORDER BY and FOLLOW BY name
// or evaluate. A rule about what a query may read is decided on these, not on
// the words of its text, so no spelling or path gets past it.

#include <functional>

class dbFieldDescriptor;
class dbQuery;

// Calls visit for each field the compiled query loads, once per load.
// REQUIRES: the query is compiled (nothing is visited otherwise).
void dbForEachFieldRead(const dbQuery& query, const std::function<void(const dbFieldDescriptor& field)>& visit);
