// The fields the server hides from a colleague (an employee's PC binding and
// rights words; the password hash from everyone) cannot be read through a
// list filter one yes/no at a time: not named directly, not through a
// reference from another record. The filters that read them are refused as a
// condition that does not compile, and logged; an employee with the employee
// right still filters on the binding and the rights.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "protocol/payload_reader.h"
#include "protocol/payload_writer.h"
#include "protocol/record_kinds.h"
#include "protocol/request_codes.h"
#include "record_fixture.h"

namespace varnel::test {
namespace {

constexpr int32_t kMidSerial = 777001;
constexpr int32_t kMidPermission = 0x23;  // login, goods in, settings menu: and so the employee button
constexpr int32_t kMidRights = 0x5;

class HiddenFieldFilter : public RecordRequests {
 protected:
  void SetUp() override {
    RecordRequests::SetUp();
    mid = addEmployee("MID", hashPassword("pw"), kMidPermission, kMidRights, kMidSerial, "Mid");
    addEmployee("LOW", hashPassword("pw"), 1, 0, 0, "Low");
    low = loggedIn("LOW");
    addMessage(mid, 0, 1000, "to everybody");  // listed to every employee
    seed([&] {
      SO doc;
      doc.transDate = dbDateTime(time_t(1000));
      doc.employee = dbReference<Employee>(oid_t(mid));
      doc.branch = dbReference<Branch>(oid_t(a));
      insert(doc);
    });
  }

  // The count a list of `kind` answers for the filter.
  static int32_t listCount(TestClient& client, std::string_view kind, const std::string& filter) {
    PayloadWriter request;
    request.putText(kind);
    if (kind == kinds::kEmployee) {
      request.putText(filter);
    } else {
      if (kind == kinds::kEmpMsg) request.putInt(1);  // with the messages to everybody
      request.putInt(0);
      request.putInt(2000000000);
      request.putText(filter);
      request.putInt(0);
    }
    client.c.reset();
    client.c.append(request.data(), request.size());
    EXPECT_TRUE(client.call(protocol::kList));
    PayloadReader in(client.c.receivedPayload());
    return in.getInt();
  }

  // The attack: halving N in "... <= N" until one value is left. Returns the
  // value learned; `answeredYes` tells whether any answer said yes at all.
  static int64_t bisect(const std::function<int32_t(int64_t)>& countAtMost, bool& answeredYes) {
    int64_t lo = 0, hi = INT32_MAX;
    answeredYes = false;
    while (lo < hi) {
      int64_t n = lo + (hi - lo) / 2;
      if (countAtMost(n) > 0) {
        answeredYes = true;
        hi = n;
      } else {
        lo = n + 1;
      }
    }
    return lo;
  }

  bool logged(const std::string& part) {
    for (const std::string& line : log.lines()) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }

  struct Probe {
    const char* name;
    std::string_view kind;
    std::string filterUpTo;  // the filter, to be followed by N
    int32_t secret;          // what the bisection finds when it is answered
  };
  std::vector<Probe> probes() const {
    return {
        {"the PC binding, directly", kinds::kEmployee, "id='MID' and hdsn <= ", kMidSerial},
        {"the PC binding, through current", kinds::kEmployee, "id='MID' and current.hdsn <= ", kMidSerial},
        {"the permission word", kinds::kEmployee, "id='MID' and permission <= ", kMidPermission},
        {"the insert rights", kinds::kEmployee, "id='MID' and insertPermission <= ", kMidRights},
        {"the update rights", kinds::kEmployee, "id='MID' and updatePermission <= ", kMidRights},
        {"the delete rights", kinds::kEmployee, "id='MID' and deletePermission <= ", kMidRights},
        {"the administrator's permission word", kinds::kEmployee, "id='ADMIN' and permission <= ", kAll},
        {"the sender's PC binding, in the message list", kinds::kEmpMsg,
         " and from.id='MID' and from.hdsn <= ", kMidSerial},
        {"the sender's rights, in the message list", kinds::kEmpMsg,
         " and from.id='MID' and from.deletePermission + 0 <= ", kMidRights},
        {"the clerk's PC binding, in the goods-out list", kinds::kSO,
         " and employee.id='MID' and employee.hdsn <= ", kMidSerial},
    };
  }

  int32_t mid = 0;
  std::unique_ptr<TestClient> low;
};

TEST_F(HiddenFieldFilter, TheBisectionLearnsNothingWithoutTheEmployeeRight) {
  for (const Probe& p : probes()) {
    bool answeredYes = true;
    int64_t learned = bisect([&](int64_t n) { return listCount(*low, p.kind, p.filterUpTo + std::to_string(n)); },
                             answeredYes);
    EXPECT_FALSE(answeredYes) << p.name;
    EXPECT_NE(learned, p.secret) << p.name;
  }
  EXPECT_TRUE(logged(big5("篩選條件不可讀取的欄位")));
  EXPECT_EQ(listCount(*low, kinds::kEmployee, "id='MID'"), 1) << "the session goes on";
  EXPECT_EQ(countOf("TarvoException"), 0);
}

TEST_F(HiddenFieldFilter, TheSameFiltersWorkForAnEmployeeWithTheRight) {
  for (const Probe& p : probes()) {
    bool answeredYes = false;
    int64_t learned = bisect([&](int64_t n) { return listCount(*admin, p.kind, p.filterUpTo + std::to_string(n)); },
                             answeredYes);
    EXPECT_EQ(learned, p.secret) << p.name;
  }
  EXPECT_FALSE(logged(big5("篩選條件不可讀取的欄位")));
}

// The password hash is no one's to probe, the administrator's included.
TEST_F(HiddenFieldFilter, NoOneFiltersOnThePasswordHash) {
  struct Case {
    const char* name;
    std::string_view kind;
    std::string filter;
  } cases[] = {
      {"directly", kinds::kEmployee, "id='MID' and password like 'pbkdf2%'"},
      {"its length", kinds::kEmployee, "id='MID' and length(password) > 0"},
      {"through the sender", kinds::kEmpMsg, " and from.password like '%'"},
      {"through the clerk", kinds::kSO, " and employee.password > ''"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(listCount(*admin, c.kind, c.filter), 0) << c.name;
    EXPECT_EQ(listCount(*low, c.kind, c.filter), 0) << c.name;
  }
  EXPECT_EQ(listCount(*admin, kinds::kEmployee, "id='MID' and length(name) > 0"), 1) << "other fields read on";
}

}  // namespace
}  // namespace varnel::test
