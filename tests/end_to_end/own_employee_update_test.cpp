// An employee without the employee right updates their own employee record:
// only the password may change. Anything else in the update is refused with
// -2 and nothing stored, never answered as done while the server quietly
// keeps the stored values.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "protocol/payload_reader.h"
#include "protocol/payload_writer.h"
#include "protocol/record_kinds.h"
#include "protocol/record_layouts.h"
#include "protocol/reply_status.h"
#include "protocol/request_codes.h"
#include "record_fixture.h"

namespace varnel::test {
namespace {

class OwnEmployeeUpdate : public RecordRequests {
 protected:
  // The PC serial the employee is bound to; SetUp logs in with it so that the binding accepts this
  // connection.
  static constexpr int32_t kSerial = 555;

  void SetUp() override {
    RecordRequests::SetUp();
    // Permission 1 with no insert right leaves LOW the login right alone, which is the case this
    // file tests.
    low = addEmployee("LOW", hashPassword("pw"), 1, 0, kSerial, "Low");
    lowClient = connect();
    ASSERT_EQ(lowClient->login("LOW", "pw", protocol::kProtocolVersion, kSerial), low);
  }

  // The record as the client fetches it (get "Employee"): the reply's bytes,
  // which the record's texts point into.
  std::string fetchOwnRecord() {
    PayloadWriter request;
    request.putText(kinds::kEmployee);
    request.putInt(low);
    EXPECT_TRUE(send(protocol::kGet, request));
    // Copied out because the next request resets the client's buffer, which would leave the
    // record's texts pointing at overwritten bytes.
    return std::string(lowClient->c.receivedPayload().data(), lowClient->c.receivedPayload().size());
  }
  // Each call parses the same saved bytes again, so every case starts from the record exactly as
  // it was fetched.
  static Employee readFetched(const std::string& reply) {
    PayloadReader in(reply.data(), reply.size());
    EXPECT_EQ(in.getInt(), protocol::kDone);
    Employee e;
    readRecord(e, in);
    return e;
  }

  // Update "Employee" of the login-only employee's own record; the status.
  int32_t update(const Employee& e) {
    PayloadWriter request;
    request.putText(kinds::kEmployee);
    request.putInt(low);
    writeRecord(e, request);
    // Returns 0 when the call failed, before any status is read.
    if (!send(protocol::kUpdate, request)) return 0;
    PayloadReader in(lowClient->c.receivedPayload());
    return in.getInt();
  }

  bool send(int32_t code, const PayloadWriter& request) {
    // reset clears whatever the last request left in the buffer before the new payload is
    // appended.
    lowClient->c.reset();
    lowClient->c.append(request.data(), request.size());
    return lowClient->call(code);
  }

  // Copies of the stored fields, taken inside inspect, so that a snapshot can still be compared
  // once the cursor is gone; the defaulted == compares every member.
  struct Stored {
    std::string id, name, remark, email, telephone, password;
    int32_t permission, insertPermission, updatePermission, deletePermission, hdsn, branch;
    int8_t version;
    bool operator==(const Stored&) const = default;
    // Lets gtest print a mismatch readably; the password is left out of the printout.
    friend void PrintTo(const Stored& s, std::ostream* out) {
      *out << s.id << "/" << s.name << "/" << s.remark << "/" << s.email << "/" << s.telephone << " rights "
           << s.permission << "," << s.insertPermission << "," << s.updatePermission << "," << s.deletePermission
           << " hdsn " << s.hdsn << " branch " << s.branch << " version " << int(s.version);
    }
  };
  Stored stored() {
    Stored s{};
    inspect([&] {
      tarvoCursor<Employee> cursor(dbCursorForUpdate);
      Employee* e = cursor.at(dbReference<Employee>(oid_t(low)));
      ASSERT_NE(e, nullptr);
      // The branch is kept as its oid so that two snapshots compare by value.
      s = Stored{e->id,         e->name,        e->remark,
                 e->email,      e->telephone,   e->password,
                 e->permission, e->insertPermission, e->updatePermission,
                 e->deletePermission, e->hdsn, int32_t(e->branch.getOid()),
                 e->version};
    });
    return s;
  }

  // Set by SetUp to LOW's oid; 0 before that.
  int32_t low = 0;
  std::unique_ptr<TestClient> lowClient;
};

TEST_F(OwnEmployeeUpdate, AnythingButThePasswordIsRefusedAndNothingIsStored) {
  // Fetched and snapshotted once, so every case is measured against the same starting state.
  const std::string fetched = fetchOwnRecord();
  const Stored before = stored();
  struct Case {
    const char* name;
    std::function<void(Employee&)> change;
  } cases[] = {
      {"every right set", [](Employee& e) {
         e.permission = e.insertPermission = e.updatePermission = e.deletePermission = kAll;
       }},
      {"the PC binding cleared", [](Employee& e) { e.hdsn = 0; }},
      {"the insert right alone", [](Employee& e) { e.insertPermission = 1; }},
      {"another login id", [](Employee& e) { e.id = "BOSS"; }},
      {"another name", [](Employee& e) { e.name = "Boss"; }},
      {"another branch", [this](Employee& e) { e.branch = dbReference<Branch>(oid_t(a)); }},
      {"a remark", [](Employee& e) { e.remark = "note"; }},
      {"an address", [](Employee& e) { e.email = "low@example.com"; }},
      {"a telephone", [](Employee& e) { e.telephone = "123"; }},
      {"a new password beside a new right", [](Employee& e) {
         // The password alone would be allowed, but the added right makes the whole update
         // refused, the password included.
         e.password = "NEW";
         e.permission = kAll;
       }},
  };
  for (const Case& c : cases) {
    Employee e = readFetched(fetched);
    c.change(e);
    EXPECT_EQ(update(e), protocol::kRefused) << c.name;
    // Comparing the whole snapshot catches any field that was stored even though the answer said
    // refused.
    EXPECT_EQ(stored(), before) << c.name;
  }
  EXPECT_EQ(countOf("TarvoException"), 0);
}

TEST_F(OwnEmployeeUpdate, ThePasswordAloneChanges) {
  const Stored before = stored();
  const std::string fetched = fetchOwnRecord();
  Employee e = readFetched(fetched);
  e.password = "NEW";  // the password dialog's update: the record as fetched, a new password
  EXPECT_EQ(update(e), protocol::kDone);
  Stored after = stored();
  EXPECT_NE(after.password, before.password);
  // A stored change raises the version by exactly one.
  EXPECT_EQ(after.version, int8_t(before.version + 1));
  // With the two expected differences undone, every other field must match the snapshot.
  after.password = before.password;
  after.version = before.version;
  EXPECT_EQ(after, before);
  // The new password logs in and the old one is refused, which shows the change took effect.
  EXPECT_EQ(connect()->login("LOW", "NEW", protocol::kProtocolVersion, kSerial), low);
  EXPECT_EQ(connect()->login("LOW", "pw", protocol::kProtocolVersion, kSerial), protocol::kRefused);
}

}  // namespace
}  // namespace varnel::test
