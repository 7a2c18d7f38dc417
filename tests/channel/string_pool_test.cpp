#include "channel/string_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(StringPool, NullAndEmptyShareOneTextOutsideThePool) {
  tarvoBuffer pool;
  const char* a = pool.put(nullptr);
  const char* b = pool.put("");
  EXPECT_EQ(a, b);
  EXPECT_STREQ(a, "");
  // Nothing was stored: the next text starts the first block.
  const char* first = pool.put("x");
  pool.reset();
  EXPECT_EQ(pool.put("y"), first);
}

TEST(StringPool, FortySixTenCharacterTextsFillTheFirstBlock) {
  tarvoBuffer pool;
  std::vector<const char*> copies;
  for (int i = 0; i < 100; ++i) {
    char text[11];
    std::snprintf(text, sizeof text, "ID%08d", i);
    copies.push_back(pool.put(text));
  }
  // 46 x 11 = 506 bytes; a 47th would need 506 + 11 >= 512.
  for (int i = 1; i < 46; ++i) EXPECT_EQ(copies[i], copies[i - 1] + 11) << i;
  EXPECT_NE(copies[46], copies[45] + 11);
  // Every text is intact: none was split or overwritten by a later one.
  for (int i = 0; i < 100; ++i) {
    char text[11];
    std::snprintf(text, sizeof text, "ID%08d", i);
    EXPECT_STREQ(copies[i], text);
  }
}

TEST(StringPool, ResetReusesTheChainFromTheStart) {
  tarvoBuffer pool;
  const char* before = pool.put("first");
  std::string longText(2000, 'L');
  const char* big = pool.put(longText.c_str());
  EXPECT_EQ(std::string(big), longText);
  pool.reset();
  EXPECT_EQ(pool.put("again"), before);
  EXPECT_STREQ(before, "again");
  // The grown chain is reused: the long text lands where it did before.
  EXPECT_EQ(pool.put(longText.c_str()), big);
}

}  // namespace
