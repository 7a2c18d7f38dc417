#pragma once
// The modes of the client's screens, kept as a value of the form rather
// than read off which of its buttons show.
//
// No Qt.

namespace varnel {

// A modal editor: a new record, a stored one that may change, or a stored one
// only shown (a stock document once stored, a colleague's message).
enum class EditorMode { insert, edit, view };

// A list: maintenance with its action panel, or a picker whose chosen row
// (Enter or a double click) closes it with result 1.
enum class ListMode { maintenance, picker };

}  // namespace varnel
