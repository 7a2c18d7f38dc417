// The staff messages against a real server in this process, with several
// logged-in clients: who sees which message, the online grid, answers,
// changes under the version check, deletes (also with a poll reload inside
// the question), the filter as data, messages of several lines and the main
// window's poll while the list is open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTextCursor>
#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "client/forms/client_globals.h"
#include "client/messages/emp_msg_form.h"
#include "client/messages/emp_msg_list_form.h"
#include "client/requests/message_requests.h"
#include "client/preview/print_preview_form.h"
#include "client/requests/get_request.h"
#include "client/requests/insert_request.h"
#include "client/requests/update_request.h"
#include "logged_in_client.h"
#include "support/local_time.h"
#include "platform/big5_text.h"
#include "platform/forms/test_support.h"
#include "platform/forms/timer.h"
#include "client/forms/employee_list_form.h"
#include "protocol/list_rows.h"
#include "stand_in_server.h"
#include "protocol/payload_writer.h"
#include "protocol/record_kinds.h"
#include "protocol/record_layouts.h"
#include "protocol/text_bounds.h"

namespace varnel {
namespace {

using forms::Form;
using forms::ScriptedResponder;

// Gives the labels of the i-th form the responder has shown, or an empty list when fewer were
// shown. A check on a notice that never came then fails by comparison rather than by indexing past
// the end. For example, labelsOf(responder, 2) after two shown forms gives {}.
std::vector<std::string> labelsOf(const ScriptedResponder& responder, size_t i) {
  return i < responder.shown().size() ? responder.shown()[i].labels : std::vector<std::string>{};
}


// Each test starts logged in as ANNA, with BEN and CARL seeded. More clients come from logInStaff.
// Client code reads the program-wide MainForm and current-employee values, so a test calls become
// for a client before acting as it.
class StaffMessagesTest : public test::LoggedInClient {
 protected:
  // A logged-in client and the program-wide values of its login.
  struct Staff {
    // Set only for clients made by logInStaff. Anna's window belongs to the base fixture's
    // mainForm, so hers stays null. TearDown closes and frees these.
    std::unique_ptr<TMainForm> owned;
    // Not owning. For anna it points at mainForm, for the others at the window held in owned.
    TMainForm* window = nullptr;
    Employee employee;
    std::string name;
    int32_t oid() const { return employee.oid; }
    ClientSession& connection() const { return window->connection; }
  };

  // The Big5 names given here are the texts the grids and the editor show for each employee.
  void seed() override {
    addEmployeeByRequest("ANNA", "PW", big5("陳安娜"));
    addEmployeeByRequest("BEN", "PW", big5("李文彬"));
    addEmployeeByRequest("CARL", "PW", big5("張家樂"));
  }
  std::pair<std::string, std::string> loginAs() override { return {"ANNA", "PW"}; }
  // Each stamp a second after the last: the newest message is the one sent last.
  time_t knownTime() override { return test::localTime(2026, 3, 10, 12); }

  // Anna's values are captured straight after the base login set them. If that login gave no
  // window, the rest is skipped.
  void SetUp() override {
    LoggedInClient::SetUp();
    if (!mainForm) return;
    anna = captured(mainForm.get());
    // The seeding session would count as a colleague logged in.
    admin->logout();
    admin.reset();
    // The wait lasts until the server lists one session, Anna's. Only then does the online grid
    // show just the colleagues a test logs in.
    ASSERT_TRUE(test::pumpUntil([this] { return ops().sessions().rows().size() == 1; }));
  }
  // Only the extra clients are closed here. Anna's window is left to the base teardown that
  // follows.
  void TearDown() override {
    for (Staff* s : {&ben, &carl, &anna2}) {
      if (s->owned) s->owned->close();
      s->owned.reset();
    }
    LoggedInClient::TearDown();
  }

  // Copies the program-wide values as they are at the moment of the call. It must run right after
  // the login that set them, before anything else changes them.
  static Staff captured(TMainForm* window) {
    Staff s;
    s.window = window;
    s.employee = currentEmployee;
    s.name = currentEmployeeName;
    return s;
  }
  // logIn leaves the globals set to the new client. They are captured, then Anna's are put back,
  // so after each call the current client is Anna again. A failed login only marks the test failed
  // and returns a Staff with a null window.
  Staff logInStaff(const char* id) {
    std::unique_ptr<TMainForm> window = logIn(id, "PW");
    EXPECT_NE(window, nullptr);
    Staff s = captured(window.get());
    s.owned = std::move(window);
    become(anna);
    return s;
  }
  // The program-wide values as the client of s has them.
  static void become(const Staff& s) {
    MainForm = s.window;
    currentEmployee = s.employee;
    currentEmployeeName = s.name;
  }
  // The list of s, shown (so the grids have a layout) and fetched.
  std::unique_ptr<TEmpMsgListForm> openList(const Staff& s, bool ownOnly = false) {
    become(s);
    auto list = std::make_unique<TEmpMsgListForm>(s.window);
    list->connection = &s.connection();
    list->ownMsg->setChecked(ownOnly);
    list->show();
    test::pumpFor(20);
    return list;
  }
  // A message sent through the requests; its object id.
  static int32_t send(const Staff& from, const std::string& big5Text, int32_t to = 0) {
    EmpMsg m;
    m.message = big5Text.c_str();
    m.from = dbReference<Employee>(oid_t(from.oid()));
    m.to = dbReference<Employee>(oid_t(to));
    PayloadWriter body;
    writeRecord(m, body);
    InsertAnswer answer = requestInsert(from.connection(), kinds::kEmpMsg, body);
    EXPECT_TRUE(answer.accepted());
    return answer.first;
  }
  // Row 0 is the title row, so data rows start at 1. Column 4 holds the message text. A set makes
  // the checks ignore order.
  static std::set<std::string> texts(const TEmpMsgListForm& list) {
    std::set<std::string> out;
    for (int r = 1; r < list.grid->rowCount(); ++r) out.insert(list.grid->cell(4, r));
    return out;
  }
  // Column 1 of the online grid holds the employee's name.
  static std::set<std::string> onlineNames(const TEmpMsgListForm& list) {
    std::set<std::string> out;
    for (int r = 1; r < list.online->rowCount(); ++r) out.insert(list.online->cell(1, r));
    return out;
  }
  // Gives -1 when the check was not sent or brought no count; the expectation marks that as a
  // failure.
  static int32_t newMessageCount(const Staff& s) {
    MessageCheck check = checkNewMessages(s.connection(), s.oid());
    EXPECT_TRUE(check.sent && check.count);
    return check.count.value_or(-1);
  }
  // A step that writes the memo and saves.
  static ScriptedResponder::Step writeAndSave(const std::string& big5Text) {
    return [big5Text](Form& form) {
      auto& editor = dynamic_cast<TEmpMsgForm&>(form);
      editor.message->setText(big5Text);
      editor.saveActionExecute();
    };
  }

  forms::TestClock clock;  // made before the windows, so it drives their polls
  // anna2 is a second client logged in as the same employee as anna.
  Staff anna, ben, carl, anna2;
};

TEST_F(StaffMessagesTest, AMessageToOneAndOneToEverybodyReachWhomTheyShould) {
  ben = logInStaff("BEN");
  carl = logInStaff("CARL");
  auto list = openList(anna);
  // Anna does not see herself online, only the two colleagues logged in after her.
  EXPECT_EQ(onlineNames(*list), (std::set<std::string>{big5("李文彬"), big5("張家樂")}));

  // To Ben by a double click in the online grid, then to everybody.
  int benRow = 0;
  // benRow stays 0 when Ben is missing, since row 0 is the title. The assertion below catches
  // that.
  for (int r = 1; r < list->online->rowCount(); ++r) {
    if (list->online->cell(1, r) == big5("李文彬")) benRow = r;
  }
  ASSERT_GT(benRow, 0);
  // The responder answers each modal form in the order its steps were added.
  ScriptedResponder responder;
  responder.add([this](Form& form) {
    auto& editor = dynamic_cast<TEmpMsgForm&>(form);
    EXPECT_EQ(editor.to->text(), big5("李文彬"));
    EXPECT_EQ(editor.recipientOid, ben.oid());
    EXPECT_EQ(editor.from->text(), big5("陳安娜"));
    writeAndSave(big5("明天盤點"))(form);
  });
  // The double click opens the editor already addressed to Ben; the first step answers it.
  forms::doubleClickGridCell(*list->online, 1, benRow);
  responder.add([](Form& form) {
    EXPECT_EQ(dynamic_cast<TEmpMsgForm&>(form).to->text(), big5("所有"));
    writeAndSave(big5("週末加班"))(form);
  });
  list->insertActionExecute();
  EXPECT_EQ(responder.unanswered(), 0);
  // One title row plus the two new messages. The newest sits in row 1: the message to everybody,
  // with Ben's message under it.
  ASSERT_EQ(list->grid->rowCount(), 3);  // added on top, not fetched
  EXPECT_EQ(list->grid->cell(3, 1), big5("所有"));
  EXPECT_EQ(list->grid->cell(4, 1), big5("週末加班"));
  EXPECT_EQ(list->grid->cell(3, 2), big5("李文彬"));

  // Ben counts two (the one to him plus the one to everybody). Carl counts one, the message to
  // everybody.
  EXPECT_EQ(newMessageCount(ben), 2);
  EXPECT_EQ(newMessageCount(carl), 1);

  const std::string toBen = big5("明天盤點"), toAll = big5("週末加班");
  // With the tick, Anna sees what she sent and Ben sees only the message addressed to him. Carl
  // then sees nothing: a message to everybody is not counted among one's own.
  struct Case {
    Staff* who;
    bool ownOnly;
    std::set<std::string> seen;
  } cases[] = {
      {&anna, false, {toBen, toAll}}, {&anna, true, {toBen, toAll}}, {&ben, false, {toBen, toAll}},
      {&ben, true, {toBen}},          {&carl, false, {toAll}},       {&carl, true, {}},
  };
  for (const Case& c : cases) {
    auto seen = openList(*c.who, c.ownOnly);
    EXPECT_EQ(texts(*seen), c.seen) << c.who->name << (c.ownOnly ? " own" : "");
    EXPECT_EQ(seen->totalRecord->caption(), big5("總數: ") + std::to_string(c.seen.size()));
  }
  // Opening their lists in the cases marked the messages as read, so both counts fall to 0.
  EXPECT_EQ(newMessageCount(ben), 0);  // listing read them
  EXPECT_EQ(newMessageCount(carl), 0);

  // Unticking "only my own" fetches the first page with everybody's again.
  become(ben);
  auto benList = openList(ben, true);
  // The list was opened ticked, so this click clears the tick.
  benList->ownMsg->click();
  EXPECT_EQ(texts(*benList), (std::set<std::string>{toBen, toAll}));

  become(anna);
  list->fetchPage();
  list->resize(1000, 500);
  // The screenshot is taken after a fresh fetch and a fixed size, so it shows the full two-message
  // list.
  EXPECT_TRUE(forms::renderToPng(*list, test::shotPath("emp_msg_list.png")));
}

TEST_F(StaffMessagesTest, TheOnlineGridHoldsOnlyItsTitleRowWhenNobodyElseIsIn) {
  auto list = openList(anna);
  EXPECT_EQ(list->online->rowCount(), 1);
  EXPECT_EQ(list->online->cell(1, 0), big5("在線員工"));
}

TEST_F(StaffMessagesTest, WithTheListOpenANewMessageReloadsItAtTheNextPollWithNoNotice) {
  ben = logInStaff("BEN");
  ScriptedResponder responder;
  bool reloaded = false;
  responder.add([&](Form& form) {
    auto& list = dynamic_cast<TEmpMsgListForm&>(form);
    // While the list is open, the main window points at it and polls on the shorter interval.
    EXPECT_EQ(mainForm->empMsgListForm, &list);
    EXPECT_EQ(mainForm->Timer1.interval(), TMainForm::kListOpenPollInterval);
    EXPECT_EQ(list.grid->rowCount(), 1);
    send(ben, big5("貨到了"));
    // Nothing reloads at 4999 ms. The reload comes exactly when 5000 ms have passed on the test
    // clock.
    clock.advance(4999);
    EXPECT_EQ(list.grid->rowCount(), 1);
    clock.advance(1);
    reloaded = list.grid->rowCount() == 2 && list.grid->cell(4, 1) == big5("貨到了");
    // Closing ends the list's modal run, so empMsgActionExecute returns.
    list.closeForm();
  });
  mainForm->empMsgActionExecute();
  EXPECT_TRUE(reloaded);
  EXPECT_EQ(responder.shown().size(), 1u);  // the list alone: no notice
  // Closing the list clears the pointer, restores the normal poll interval and leaves the window
  // colour as a plain button face.
  EXPECT_EQ(mainForm->empMsgListForm, nullptr);
  EXPECT_EQ(mainForm->Timer1.interval(), TMainForm::kPollInterval);
  EXPECT_EQ(mainForm->color(), Form::buttonFaceColor);
}

TEST_F(StaffMessagesTest, AnAnswerQuotesTheMessageAndReachesTheSenderAlone) {
  ben = logInStaff("BEN");
  carl = logInStaff("CARL");
  // The message has two lines, to show that the quote keeps the line break.
  const std::string original = big5("請查看存貨\n謝謝");
  send(anna, original);
  auto benList = openList(ben);
  ASSERT_EQ(benList->grid->rowCount(), 2);

  ScriptedResponder responder;
  // A message from someone else opens for reading only: no save or search, a reply button, and the
  // cancel button relabelled.
  responder.add([&](Form& form) {
    auto& editor = dynamic_cast<TEmpMsgForm&>(form);
    EXPECT_FALSE(editor.saveButton->visible());
    EXPECT_FALSE(editor.searchButton->visible());
    EXPECT_TRUE(editor.replyButton->visible());
    EXPECT_EQ(editor.cancelButton->caption(), big5("退出"));
    EXPECT_EQ(editor.message->text(), original);
    editor.replyButton->click();
  });
  // After the reply click, the editor comes back in answer mode, with save shown and reply hidden.
  responder.add([&](Form& form) {
    auto& editor = dynamic_cast<TEmpMsgForm&>(form);
    EXPECT_TRUE(editor.saveButton->visible());
    EXPECT_FALSE(editor.replyButton->visible());
    // The quote is a blank first line, a dashed rule, a header naming the sender, then the
    // original. The cursor sits at 0 with nothing selected, so typing goes above the quote.
    EXPECT_EQ(editor.message->text(),
              "\n------------------------------\n" + big5("回覆 陳安娜 以下的信息:") + "\n" + original);
    EXPECT_EQ(editor.message->textCursor().position(), 0);
    EXPECT_FALSE(editor.message->textCursor().hasSelection());
    EXPECT_EQ(editor.from->text(), big5("李文彬"));
    EXPECT_EQ(editor.to->text(), big5("陳安娜"));
    EXPECT_EQ(editor.recipientOid, anna.oid());
    editor.saveActionExecute();
  });
  benList->updateActionExecute();
  EXPECT_EQ(responder.unanswered(), 0);
  // The answer is added on top. Column 0 holds its object id and column 3 its recipient.
  ASSERT_EQ(benList->grid->rowCount(), 3);
  int32_t answerOid = std::stoi(benList->grid->cell(0, 1));
  EXPECT_EQ(benList->grid->cell(3, 1), big5("陳安娜"));

  // The stored record confirms the answer goes from Ben to Anna alone.
  auto stored = getRecord<EmpMsg>(anna.connection(), kinds::kEmpMsg, answerOid);
  ASSERT_TRUE(stored);
  EXPECT_EQ(int32_t(stored->record.to.getOid()), anna.oid());
  EXPECT_EQ(int32_t(stored->record.from.getOid()), ben.oid());
  auto annaList = openList(anna);
  std::set<std::string> annaSees;
  for (int r = 1; r < annaList->grid->rowCount(); ++r) annaSees.insert(annaList->grid->cell(0, r));
  EXPECT_TRUE(annaSees.count(std::to_string(answerOid)));
  auto carlList = openList(carl);
  // Carl sees only Anna's message to everybody; the answer addressed to Anna is not among his
  // rows.
  EXPECT_EQ(carlList->grid->rowCount(), 2);  // the message to everybody alone
  EXPECT_NE(carlList->grid->cell(0, 1), std::to_string(answerOid));
}

TEST_F(StaffMessagesTest, AChangeKeepsTheDateAndAnOldVersionIsRefused) {
  ben = logInStaff("BEN");
  int32_t oid = send(anna, big5("舊的"), ben.oid());
  // Kept so the date can be compared after the change.
  auto before = getRecord<EmpMsg>(anna.connection(), kinds::kEmpMsg, oid);
  ASSERT_TRUE(before);

  auto list = openList(anna);
  ScriptedResponder responder;
  // Anna's own message opens for editing: save and search are shown, reply is hidden.
  responder.add([&](Form& form) {
    auto& editor = dynamic_cast<TEmpMsgForm&>(form);
    EXPECT_TRUE(editor.saveButton->visible());
    EXPECT_TRUE(editor.searchButton->visible());
    EXPECT_FALSE(editor.replyButton->visible());
    // The save has to find the message by its id, not by the row it was opened from. Checking
    // column 0 of row 2 shows the changed text landed on the right message.
    send(ben, big5("插隊"));  // newer: a poll reload moves the message to row 2
    list->fetchPage();
    writeAndSave(big5("新的"))(form);
  });
  list->updateActionExecute();
  ASSERT_EQ(list->grid->rowCount(), 3);
  EXPECT_EQ(list->grid->cell(4, 1), big5("插隊"));
  EXPECT_EQ(list->grid->cell(0, 2), std::to_string(oid));
  EXPECT_EQ(list->grid->cell(4, 2), big5("新的"));
  auto after = getRecord<EmpMsg>(anna.connection(), kinds::kEmpMsg, oid);
  ASSERT_TRUE(after);
  EXPECT_STREQ(after->record.message, big5("新的").c_str());
  // Saving a change leaves the message's transDate as it was.
  EXPECT_EQ(after->record.transDate, before->record.transDate);
  EXPECT_EQ(int32_t(after->record.to.getOid()), ben.oid());

  // Anna's second client opens the message; her first changes it meanwhile.
  anna2 = logInStaff("ANNA");
  auto second = openList(anna2);
  // The newer message from Ben holds row 1, so Anna's message is in row 2 on the second client
  // too.
  ASSERT_EQ(second->grid->cell(0, 2), std::to_string(oid));
  second->grid->setSelectionCell(1, 2);
  responder.add([&](Form& form) {
    // While the second client's editor is open, the first client stores a newer version. The
    // second client's save then carries a version that is out of date.
    auto current = getRecord<EmpMsg>(anna.connection(), kinds::kEmpMsg, oid);
    ASSERT_TRUE(current);
    EmpMsg changed = current->record;
    std::string text = big5("第三版");
    changed.message = text.c_str();
    EXPECT_EQ(updateRecord(anna.connection(), kinds::kEmpMsg, oid, changed).result, UpdateResult::done);
    writeAndSave(big5("第四版"))(form);
  });
  responder.answerWithKey(Qt::Key_Return);
  second->updateActionExecute();
  // Shown forms so far: the first client's editor, the second client's editor, then the refusal
  // notice.
  EXPECT_EQ(labelsOf(responder, 2), std::vector<std::string>{big5("這記錄已有其他使用者更改了, 不能更改.")});
  EXPECT_EQ(responder.shown().size(), 3u);  // the change is dropped: no editor again
  // The text stored by the first client stays in place.
  EXPECT_STREQ(getRecord<EmpMsg>(anna.connection(), kinds::kEmpMsg, oid)->record.message, big5("第三版").c_str());
}

TEST_F(StaffMessagesTest, OnlyTheSenderDeletesAndADeleteGoesBackToTheFirstPage) {
  ben = logInStaff("BEN");
  // One message per page. With three messages, the second page shows the middle one.
  ops().listPageSize = 1;
  int32_t toBen = send(anna, big5("給文彬"), ben.oid());
  send(anna, big5("二"));
  send(anna, big5("三"));

  auto list = openList(anna);
  list->nextButton->click();
  EXPECT_EQ(list->startOffset, 1);
  ScriptedResponder responder;
  responder.answerWithKey(Qt::Key_F4);  // yes
  // The deleted message is the one on page two, addressed to everybody. Afterwards the list goes
  // back to offset 0 with two left, so "previous" is off.
  list->deleteActionExecute();
  EXPECT_EQ(labelsOf(responder, 0), std::vector<std::string>{big5("刪除給予 '所有' 的信息嗎?")});
  EXPECT_EQ(list->startOffset, 0);
  EXPECT_EQ(list->totalRecord->caption(), big5("總數: 2"));
  EXPECT_FALSE(list->previousButton->enabled());

  // The larger page puts every message on Ben's single page, so his row search can find it.
  ops().listPageSize = 25;  // the message to Ben among the others
  auto benList = openList(ben);
  int toBenRow = 0;
  for (int r = 1; r < benList->grid->rowCount(); ++r) {
    if (benList->grid->cell(0, r) == std::to_string(toBen)) toBenRow = r;
  }
  ASSERT_GT(toBenRow, 0);
  benList->grid->setSelectionCell(1, toBenRow);
  // F4 answers Ben's delete question and Return answers the notice that he cannot delete it. That
  // is why the notice is the third shown form.
  responder.answerWithKey(Qt::Key_F4);
  responder.answerWithKey(Qt::Key_Return);
  benList->deleteActionExecute();
  EXPECT_EQ(labelsOf(responder, 2), std::vector<std::string>{big5("無法刪除給予 '李文彬' 的信息")});
  EXPECT_TRUE(getRecord<EmpMsg>(anna.connection(), kinds::kEmpMsg, toBen));
}

TEST_F(StaffMessagesTest, APollReloadInsideTheDeleteQuestionDeletesTheMessageNamed) {
  ben = logInStaff("BEN");
  int32_t first = send(anna, big5("一"), ben.oid());
  int32_t second = send(anna, big5("二"));
  int32_t third = send(anna, big5("三"), ben.oid());
  auto list = openList(anna);
  int row = 0;
  for (int r = 1; r < list->grid->rowCount(); ++r) {
    if (list->grid->cell(0, r) == std::to_string(second)) row = r;
  }
  ASSERT_GT(row, 0);
  // The selected row holds the message to everybody, which is why the question names all.
  list->grid->setSelectionCell(1, row);

  int32_t fourth = 0;
  ScriptedResponder responder;
  responder.add([&](Form& question) {
    fourth = send(ben, big5("四"));
    // The new message pushes the rows down, so the selected row now holds a different message.
    list->fetchPage();  // what the poll does when a message arrives
    EXPECT_NE(list->grid->cell(0, row), std::to_string(second));
    forms::pressKey(&question, Qt::Key_F4);
  });
  list->deleteActionExecute();
  EXPECT_EQ(labelsOf(responder, 0), std::vector<std::string>{big5("刪除給予 '所有' 的信息嗎?")});
  std::set<std::string> left;
  for (int r = 1; r < list->grid->rowCount(); ++r) left.insert(list->grid->cell(0, r));
  // The message named in the question was deleted, not the one that moved into its row; the other
  // three remain.
  EXPECT_EQ(left, (std::set<std::string>{std::to_string(first), std::to_string(third), std::to_string(fourth)}));
}

TEST_F(StaffMessagesTest, TheFilterSearchesForWhatWasTyped) {
  ben = logInStaff("BEN");
  carl = logInStaff("CARL");
  send(anna, big5("it's here"));
  send(anna, big5("plain"));
  send(anna, big5("x%' or message like '%y"));
  // The message from Ben to Carl is neither from nor to Anna, so no filter on her list shows it.
  send(ben, big5("私人"), carl.oid());

  auto list = openList(anna);
  struct Case {
    const char* typed;
    std::set<std::string> found;
  } cases[] = {
      {"it's", {"it's here"}},
      {"%' or message like '%", {"x%' or message like '%y"}},
      {"", {"it's here", "plain", "x%' or message like '%y"}},
  };
  // A quote and % signs in the filter are matched as typed, not as patterns. The second case finds
  // only the message holding that exact text, and an empty filter shows every message Anna can
  // see.
  for (const Case& c : cases) {
    list->message->setText(c.typed);
    list->searchButtonClick();
    EXPECT_EQ(texts(*list), c.found) << c.typed;
  }
  // Enter fetches with the filter, then empties it.
  list->message->setText("plain");
  // Return in the filter box fetches with its text and then empties the box.
  forms::pressKey(list->message, Qt::Key_Return);
  EXPECT_EQ(texts(*list), (std::set<std::string>{"plain"}));
  EXPECT_EQ(list->message->text(), "");
}

TEST_F(StaffMessagesTest, AMessageOfSeveralLinesShowsItsFirstLineAndPrintsEveryLine) {
  const std::string text = big5("第一行\n第二行\n第三行");
  send(anna, text);
  auto list = openList(anna);
  // The grid keeps the first line, including its line break; the editor shows the full text.
  EXPECT_EQ(list->grid->cell(4, 1), big5("第一行\n"));

  ScriptedResponder responder;
  std::vector<std::string> printed;
  responder.add([&](Form& form) {
    auto& editor = dynamic_cast<TEmpMsgForm&>(form);
    EXPECT_EQ(editor.message->text(), text);
    EXPECT_EQ(editor.from->text(), big5("陳安娜"));
    EXPECT_EQ(editor.to->text(), big5("所有"));
    EXPECT_TRUE(forms::renderToPng(editor, test::shotPath("emp_msg_editor.png")));
    editor.printActionExecute();
  });
  responder.add([&](Form& form) {
    auto& preview = dynamic_cast<TPrintPreviewForm&>(form);
    // Every text draw on every preview page is collected, so the checks below do not depend on
    // page layout.
    const print::PageDocument& document = preview.GmPreview1->document();
    for (int p = 0; p < document.pageCount(); ++p) {
      for (const print::DrawOp& op : document.page(p).ops) {
        if (op.kind == print::DrawKind::text) printed.push_back(op.text);
      }
    }
    preview.closeForm();
  });
  responder.answerWithResult(2);  // the editor again: cancelled
  list->updateActionExecute();
  EXPECT_EQ(responder.unanswered(), 0);
  // Each line of the message and the title must appear among the printed texts.
  for (const char* line : {"第一行", "第二行", "第三行", "員工信息"}) {
    EXPECT_NE(std::find(printed.begin(), printed.end(), big5(line)), printed.end()) << line;
  }
}

TEST_F(StaffMessagesTest, TheRecipientIsPickedFromTheEmployeeListAndABlankMessageIsRefused) {
  carl = logInStaff("CARL");
  auto list = openList(anna);
  ScriptedResponder responder;
  responder.add([](Form& form) {
    auto& editor = dynamic_cast<TEmpMsgForm&>(form);
    // Text of only spaces and line breaks counts as blank, so the save is refused and the same
    // editor stays open for the next steps.
    editor.message->setText("  \n ");
    editor.saveActionExecute();  // refused: the editor stays
  });
  responder.answerWithKey(Qt::Key_Return);  // "請輸入信息."
  responder.add([](Form& form) { dynamic_cast<TEmpMsgForm&>(form).searchButton->click(); });
  responder.add([](Form& form) {
    // When opened as a picker, the employee list hides its action panel. Column 3 holds the name,
    // and a modal result of 1 accepts the selected row.
    auto& picker = dynamic_cast<TEmployeeListForm&>(form);
    EXPECT_FALSE(picker.actionPanel->visible());
    for (int r = 1; r < picker.grid->rowCount(); ++r) {
      if (picker.grid->cell(3, r) == big5("張家樂")) picker.grid->setSelectionCell(1, r);
    }
    picker.setModalResult(1);
  });
  responder.add([this](Form& form) {
    auto& editor = dynamic_cast<TEmpMsgForm&>(form);
    EXPECT_EQ(editor.to->text(), big5("張家樂"));
    EXPECT_EQ(editor.recipientOid, carl.oid());
    writeAndSave(big5("請回電"))(form);
  });
  list->insertActionExecute();
  EXPECT_EQ(labelsOf(responder, 1), std::vector<std::string>{big5("請輸入信息.")});
  EXPECT_EQ(responder.unanswered(), 0);
  // Only the title row and the one saved message: the refused blank one was never stored.
  ASSERT_EQ(list->grid->rowCount(), 2);
  EXPECT_EQ(list->grid->cell(3, 1), big5("張家樂"));
  EXPECT_EQ(newMessageCount(carl), 1);
}

// A text pasted into a message that would pass its 32 KB is refused whole,
// with a notice that says how long it is and how much room is left
// (message_too_long_notice.png); never stored cut. One that fits is stored
// whole.
TEST_F(StaffMessagesTest, AMessagePastItsBoundIsRefusedWithANoticeNeverStoredCut) {
  auto list = openList(anna);
  const size_t bound = text_bounds::kMessageText;
  ScriptedResponder responder;
  responder.add([bound](Form& form) {
    auto& editor = dynamic_cast<TEmpMsgForm&>(form);
    editor.message->setFocus();
    // The notice's figures give the bound as 32,768. Pasting 32,769 Latin letters into the empty
    // memo leaves room for 32,768, so nothing is inserted.
    QApplication::clipboard()->setText(QString(qsizetype(bound + 1), QLatin1Char('x')));
    forms::pressKey(editor.message, Qt::Key_V, Qt::ControlModifier);
    // The memo posts its notice. Processing events lets it appear and be handled by the second
    // step while the editor is still open.
    QApplication::processEvents();  // the notice the memo posted
    EXPECT_EQ(editor.message->text(), "") << "nothing of it";
    QApplication::clipboard()->setText(QString(qsizetype(bound), QLatin1Char('x')));
    forms::pressKey(editor.message, Qt::Key_V, Qt::ControlModifier);
    // Exactly the bound fits and is inserted whole.
    EXPECT_EQ(editor.message->text().size(), bound);
    editor.saveActionExecute();
  });
  responder.add([](Form& form) {
    EXPECT_TRUE(forms::renderToPng(form, test::shotPath("message_too_long_notice.png")));
    forms::pressKey(&form, Qt::Key_Return);
  });
  list->insertActionExecute();
  EXPECT_EQ(labelsOf(responder, 1),
            std::vector<std::string>{big5("要加入的文字太長 (32,769 個英數字的長度, 一個中文字算兩個), 這一欄還可以加入 "
                                          "32,768 個 (最多 16,384 個中文字或 32,768 個英數字). 文字沒有加入, "
                                          "請先刪減再加入.")});
  ASSERT_EQ(list->grid->rowCount(), 2);
  // The stored length equals the bound, so the full text was saved without cutting.
  auto stored = requestMessage(anna.connection(), std::stoi(list->grid->cell(0, 1)));
  ASSERT_TRUE(stored);
  EXPECT_EQ(std::string(stored->record.message).size(), bound);
}

TEST_F(StaffMessagesTest, TheListPrintsInPortraitUnlessAColumnWasWidened) {
  send(anna, big5("列印"));
  auto list = openList(anna);
  std::vector<print::Orientation> orientations;
  ScriptedResponder responder;
  auto record = [&](Form& form) {
    orientations.push_back(dynamic_cast<TPrintPreviewForm&>(form).GmPreview1->orientation());
    form.closeForm();
  };
  responder.add(record);
  responder.add(record);
  list->printActionExecute();
  // Widening the text column to 461 makes the next print use landscape; the first print, at the
  // default width, was portrait.
  list->grid->setColWidth(4, 461);
  list->printActionExecute();
  EXPECT_EQ(orientations, (std::vector<print::Orientation>{print::Orientation::portrait,
                                                            print::Orientation::landscape}));
  // With only the title row left, printing shows a "No record." notice instead of a preview. It is
  // the third shown form, after the two previews.
  list->grid->setRowCount(1);
  responder.answerWithKey(Qt::Key_Return);
  list->printActionExecute();
  EXPECT_EQ(labelsOf(responder, 2), std::vector<std::string>{"No record."});
}

// Replies a real server gives only when things go wrong.
TEST(StaffMessageListReplies, AFailedPageKeepsItsRowsAndAnEmployeeTheServerLacksSeesNothing) {
  // A page reply is: the total, each message row, an end marker, each online row, then another end
  // marker.
  PayloadWriter page;
  page.putInt(1);
  writeRow(MessageRow{"7", 1000, "A", "B", "hello"}, page);
  writeEndMarker(page);
  writeRow(OnlineRow{"99", "C"}, page);
  writeEndMarker(page);
  PayloadWriter unknown;
  unknown.putInt(0);
  test::StandInServer standIn(
      std::deque<std::optional<std::string>>{page.bytes(), std::nullopt, page.bytes(), unknown.bytes()});
  ClientSession session;
  // A one-second read limit lets the missing reply time out quickly.
  session.setReadLimitSeconds(1);
  ASSERT_TRUE(session.connect("127.0.0.1:" + std::to_string(standIn.port())));
  // No login happened, so the list takes its employee from the oid set here.
  currentEmployee.oid = 5;
  TEmpMsgListForm list(nullptr);
  list.connection = &session;
  list.fetchPage();
  ASSERT_EQ(list.grid->rowCount(), 2);
  ASSERT_EQ(list.online->rowCount(), 2);

  ScriptedResponder responder;
  responder.answerWithKey(Qt::Key_Return);
  list.fetchPage();  // no reply
  EXPECT_EQ(labelsOf(responder, 0), std::vector<std::string>{big5("無法連線, 請從新連線.")});
  // The failed fetch shows a notice but keeps the rows it had.
  EXPECT_EQ(list.grid->cell(4, 1), "hello");

  // The timed-out read may have dropped the socket, so the session reconnects before the next
  // request.
  if (!session.hasSocket()) {
    ASSERT_TRUE(session.connect("127.0.0.1:" + std::to_string(standIn.port())));
  }
  list.fetchPage();
  ASSERT_EQ(list.grid->rowCount(), 2);
  list.fetchPage();  // the total 0 alone
  // A total of 0 with no rows clears both grids back to their title rows. The only notice in the
  // whole test is the one from the missing reply.
  EXPECT_EQ(list.grid->rowCount(), 1);
  EXPECT_EQ(list.online->rowCount(), 1);
  EXPECT_EQ(list.totalRecord->caption(), big5("總數: 0"));
  EXPECT_EQ(responder.shown().size(), 1u);
}

}  // namespace
}  // namespace varnel
