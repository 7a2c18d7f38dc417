// The volume serial: the low 32 bits of the file system id as a signed value,
// and the absolute value sent at login, defined for every input.
#include "platform/volume_serial.h"

#include <gtest/gtest.h>

#include <climits>

namespace varnel {
namespace {

TEST(VolumeSerialTest, AbsoluteValueIsDefinedForEverySerial) {
  struct Case {
    int32_t serial, sent;
  } cases[] = {
      {0, 0}, {1234, 1234}, {-1234, 1234}, {INT32_MAX, INT32_MAX}, {-INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(absoluteSerial(c.serial), c.sent) << c.serial;
}

TEST(VolumeSerialTest, LowThirtyTwoBitsOfTheFsidAreSigned) {
  EXPECT_EQ(serialFromFsid(0x12345678ul), 0x12345678);
  EXPECT_EQ(serialFromFsid(0xFFFFFFFFul), -1);
  EXPECT_EQ(serialFromFsid(0x80000000ul), INT32_MIN);
  if (sizeof(unsigned long) > 4) {
    EXPECT_EQ(serialFromFsid(static_cast<unsigned long>(0xABCD00000005ull)), 5);
  }
}

TEST(VolumeSerialTest, ReadsTheWorkingDirectoryAndRefusesAMissingOne) {
  std::optional<int32_t> here = volumeSerial(".");
  ASSERT_TRUE(here.has_value());
  EXPECT_EQ(volumeSerial("."), here);  // stable
  EXPECT_FALSE(volumeSerial("/no/such/directory/here").has_value());
}

}  // namespace
}  // namespace varnel
