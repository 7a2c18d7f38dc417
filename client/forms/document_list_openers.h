#pragma once
// How the main window and the settings menu open the document lists. The
// main window's goods-in, goods-out and transfer actions check that enough
// branches exist first; then the list is prepared and shown modally:
// - goods in and transfers hide the shared product list's action panel (it
//   serves as the picker);
// - insert and void are enabled by the employee's insert and delete rights of
//   the list's kind (the server enforces them again);
// - the main window's branches follow "所有" in the list's branch combo, and
//   the employee's own branch is preselected ("所有" when none).
// The settings menu's "庫存調整" gives the correction list the branches with
// "所有" selected, fetches its first page and shows it; no right is tested.

class QWidget;

namespace varnel {

class TMainForm;
class TDocumentListForm;
class TStockListForm;

enum class DocumentListKind { goodsIn, goodsOut, transfer };

// Everything but the show, for tests and the openers below.
void prepareDocumentList(TDocumentListForm& list, TMainForm& main, DocumentListKind kind);
void prepareStockList(TStockListForm& list, TMainForm& main);

// The main window's handlers call these after their branch check.
void openDocumentList(TMainForm& main, DocumentListKind kind);
// The settings menu's "庫存調整"; owner: the menu.
void openStockList(TMainForm& main, QWidget* owner);

}  // namespace varnel
