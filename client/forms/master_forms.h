#pragma once
// The frame shared by the three maintenance lists (categories, branches,
// employees) and their modal editors.
//
// A list is an action panel of buttons over a whole-row grid that shows the
// list's typed rows (object id and texts). Column 0 of the grid shows each
// row's object id (1 pixel wide); row 0 holds the titles and is fixed while
// there is at least one data row. Keys: F2 insert, F3 change, F4 delete, Esc
// close, F1 help (setting.htm).
//
// Picker mode: a caller sets ListMode::picker before showing the list (the
// action panel hides). Insert, change and delete then do nothing; a double
// click or Enter on a data row closes the list with result 1, and the caller
// reads the chosen row with selectedDataRow() and rowAt(). Esc closes it
// with 2.
//
// An editor shows one record and returns 1 (save, F2, once its checks pass)
// or 2 (cancel, Esc, or the close box); it sends nothing itself.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/forms/grid_rows.h"
#include "client/models/screen_modes.h"
#include "client/requests/get_request.h"
#include "client/requests/insert_request.h"
#include "client/requests/update_request.h"
#include "client/session/client_session.h"
#include "platform/forms/controls.h"
#include "platform/forms/form.h"
#include "platform/forms/string_grid.h"

namespace varnel {

class TMasterListForm : public forms::Form {
 public:
  // columns: the grid's titles, widths and fits, column 0 ("ID", 1)
  // included; a name column gives way on screen, every other shows its
  // codes whole (forms::ColumnFit).
  using Column = forms::GridColumn;
  static constexpr forms::ColumnFit kName = forms::ColumnFit::name;
  // connection: borrowed, the main window's.
  TMasterListForm(QWidget* owner, ClientSession* connection, const char* caption, int width,
                  const std::vector<Column>& columns);

  // One data row: the object id and the texts of the further columns.
  struct Row {
    int32_t oid = 0;
    std::vector<std::string> texts;
  };

  ClientSession* connection;  // borrowed

  forms::Panel* actionPanel;
  forms::StringGrid* grid;
  forms::Button* insertButton;
  forms::Button* updateButton;
  forms::Button* deleteButton;
  forms::Button* closeButton;
  forms::Action* insertAction;
  forms::Action* updateAction;
  forms::Action* deleteAction;
  forms::Action* closeAction;
  forms::Action* helpAction;

  ListMode mode() const { return mode_; }
  // The action panel shows in maintenance only.
  void setMode(ListMode mode);
  bool pickerMode() const { return mode_ == ListMode::picker; }

  // The data row at the top of the selection, or 0 when there is none.
  int selectedDataRow() const;
  // The row grid row r shows; null for the title row.
  const Row* rowAt(int row) const { return rows_.at(row); }
  int32_t rowOid(int row) const;
  // The text the row shows in a column after the object id (col >= 1).
  std::string rowText(int row, int col) const;

  // Fetches every row anew. A fetch the server refused shows its reason, one
  // that got no answer "無法連線, 請從新連線."; either keeps the rows shown.
  virtual void fetch() = 0;

 protected:
  virtual void insertActionExecute() = 0;
  virtual void updateActionExecute() = 0;
  virtual void deleteActionExecute() = 0;

  // Shows rows (object id, then one text per further column): n + 1 grid rows.
  void showRows(const std::vector<Row>& rows);
  // The row's texts after a change was stored.
  void changeRow(int row, std::vector<std::string> texts);
  // Says why a fetch gave no rows (the server's reason for a refusal); the
  // rows shown stay.
  void fetchFailed(const std::string& refusal);
  // The selected data row, or 0 after showing "沒有選擇資料.".
  int requireSelectedRow();
  // The record for the change; none after showing why: the server's reason
  // when it refused the read, else "不能更改.".
  template <class Record>
  ReadAnswer<Received<Record>> fetchForChange(std::string_view kind, int32_t oid) {
    ReadAnswer<Received<Record>> received = getRecord<Record>(*connection, kind, oid);
    if (!received) cannotChange(received.refusal());
    return received;
  }
  void cannotChange(const std::string& refusal);
  // Sends a new record.
  template <class Record>
  InsertAnswer insertRecord(std::string_view kind, const Record& record) {
    PayloadWriter body;
    writeRecord(record, body);
    return requestInsert(*connection, kind, body);
  }
  // The editor loops the three lists share. send: sends the editor's record.
  // Insert: until the editor is cancelled or the server accepts (then the
  // list is fetched anew); a refusal says the server's reason, or
  // "編號已存在." when it gives none (the name or login id is in use), and
  // shows the editor again.
  void insertLoop(forms::Form& editor, const std::function<InsertAnswer()>& send);
  // Change: until the editor is cancelled, the server stores it (then
  // stored() runs) or says another user changed it first (-3); any other
  // answer says the server's reason, or "不能更改." when it gives none, and
  // shows the editor again.
  void updateLoop(forms::Form& editor, const std::function<UpdateAnswer()>& send,
                  const std::function<void()>& stored);
  // Delete of the data row after the question; fetched anew when done,
  // otherwise the refusal is shown.
  void deleteLoop(int row, const std::string& question, std::string_view kind, const std::string& refusal);
  // Adds a button to the action panel, after the ones already there.
  forms::Button* addPanelButton(forms::Action* action);
  void placeAfterButtons(QWidget* control, int width);

 private:
  void gridDblClick();
  void gridKeyDown(int& key);

  std::vector<Column> columns_;
  int nextButtonLeft_ = 8;  // where the next control of the action panel goes
  ListMode mode_ = ListMode::maintenance;
  GridRows<Row> rows_;  // what the grid shows
};

class TMasterEditForm : public forms::Form {
 public:
  TMasterEditForm(QWidget* owner, const char* caption, int width, int height);

  forms::Button* saveButton;
  forms::Button* cancelButton;
  forms::Button* helpButton;
  forms::Action* saveAction;
  forms::Action* cancelAction;
  forms::Action* helpAction;

  int8_t version = 0;  // of the record shown; sent back with the change

 protected:
  // Runs the editor's checks; sets result 1 when they pass.
  virtual void saveActionExecute() = 0;

  // A right-aligned label and an edit on one line.
  forms::Edit* addEdit(const char* label, int top, int labelWidth, int editWidth, bool upperCase = false);
  forms::Label* addLabel(const char* caption, int left, int top, int width);
  // False after showing the message with the focus on the edit, when its text
  // is blank.
  bool requireText(QWidget* control, const std::string& text, const char* message);
  // Converts a number edit with parseDecimalInt; false after showing the
  // conversion error with the focus on the edit.
  bool requireInteger(forms::Edit* edit);
  // Places the three buttons on one line.
  void placeButtons(int left, int top);
};

// The text of every client-side message of these forms (UTF-8 literals).
namespace master_text {
inline constexpr const char* noSelection = "沒有選擇資料.";
inline constexpr const char* noConnection = "無法連線, 請從新連線.";
inline constexpr const char* idExists = "編號已存在.";
inline constexpr const char* cannotChange = "不能更改.";
inline constexpr const char* staleVersion = "版本錯誤, 這資料已被其他用戶更改了.";
inline constexpr const char* enterName = "請輸入名稱";
inline constexpr const char* enterId = "請輸入編號";
inline constexpr const char* enterPassword = "請輸入密碼.";
inline constexpr const char* allBranches = "所有";
}  // namespace master_text

// "刪除資料 '" + name + "' 嗎?"
std::string askDeleteText(const std::string& name);
// The lists' help page.
void openSettingHelp();

}  // namespace varnel
