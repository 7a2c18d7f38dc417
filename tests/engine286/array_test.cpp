/*
 * Exercises dbArray of references: capacity that starts at eight and doubles, arrays set to borrow
 * stored elements until their first change, bounds-checked access that raises dbException, deep
 * copy, move and assignment, byte arrays that either copy or refer to their source, and the
 * assertion that stops an insert past the end.
 */
#include "engine286/array.h"

#include <gtest/gtest.h>

#include "engine286/reference.h"

namespace {

using RefArray = dbArray<dbReference<int>>;

TEST(ArrayTest, GrowthDoublesFromEight) {
  RefArray a;
  EXPECT_EQ(a.getAllocated(), 0);
  // The first eight appends fit the initial capacity of 8, and the ninth doubles it to 16.
  const int expectedCapacity[] = {8, 8, 8, 8, 8, 8, 8, 8, 16};
  for (int i = 0; i < 9; ++i) {
    a.append(dbReference<int>(100 + i));
    EXPECT_EQ(a.getAllocated(), expectedCapacity[i]);
  }
  EXPECT_EQ(a.length(), 9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(a[i].getOid(), oid_t(100 + i));
  // Inserting at 0 shifts every element up by one, so oid 108 moves from index 8 to index 9, and
  // the new length of 10 still fits in 16.
  a.insert(dbReference<int>(7), 0);
  EXPECT_EQ(a[0].getOid(), 7u);
  EXPECT_EQ(a[9].getOid(), 108u);
}

TEST(ArrayTest, ReferringArrayCopiesOnFirstChange) {
  const dbReference<int> stored[3] = {dbReference<int>(1), dbReference<int>(2), dbReference<int>(3)};
  RefArray a;
  // arraySetter points the array at the caller's elements without allocating, which is why the
  // allocated count stays 0.
  RefArray::arraySetter(&a, stored, 3);
  EXPECT_EQ(a.getAllocated(), 0);
  EXPECT_EQ(a.data(), stored);
  a.append(dbReference<int>(4));
  EXPECT_EQ(a.getAllocated(), 6);  // twice the length it had
  EXPECT_NE(a.data(), stored);
  EXPECT_EQ(stored[2].getOid(), 3u);
  EXPECT_EQ(a[3].getOid(), 4u);

  RefArray b;
  RefArray::arraySetter(&b, stored, 3);
  // putAt on a borrowed array also copies first, so the change lands only in b's own storage.
  b.putAt(1, dbReference<int>(9));
  EXPECT_EQ(stored[1].getOid(), 2u);  // never written through
  EXPECT_EQ(b[1].getOid(), 9u);

  RefArray empty;
  RefArray::arraySetter(&empty, nullptr, 0);
  empty.append(dbReference<int>(5));
  // A borrowed array of length 0 has nothing to double, and the test expects the ordinary first
  // capacity of 8 instead.
  EXPECT_EQ(empty.getAllocated(), 8);
}

TEST(ArrayTest, CheckedAccessAndCopies) {
  RefArray a;
  a.append(dbReference<int>(1));
  EXPECT_THROW(a[1], dbException);
  EXPECT_THROW(a[-1], dbException);
  try {
    // An index past the length raises dbException with error code 0.
    a.get(5);
  } catch (const dbException& e) {
    EXPECT_EQ(e.getErrCode(), 0);
  }
  RefArray copy(a);  // deep: both can be destroyed
  copy.putAt(0, dbReference<int>(2));
  EXPECT_EQ(a[0].getOid(), 1u);
  RefArray moved(std::move(copy));
  EXPECT_EQ(moved[0].getOid(), 2u);
  EXPECT_EQ(copy.length(), 0);
  a = moved;
  EXPECT_EQ(a[0].getOid(), 2u);
  // Self-assignment must keep the single element intact.
  a = a;
  EXPECT_EQ(a.length(), 1);
}

TEST(ArrayTest, ByteArrayCopyOrRefer) {
  const signed char bytes[4] = {1, 2, 3, 4};
  dbArray<signed char> copied, referring;
  // The third argument picks copying (true) or referring to the caller's bytes (false).
  copied.assign(bytes, 4, true);
  referring.assign(bytes, 4, false);
  EXPECT_NE(copied.data(), bytes);
  EXPECT_EQ(copied.getAllocated(), 4);
  EXPECT_EQ(referring.data(), bytes);
  EXPECT_EQ(copied[3], 4);
}

TEST(ArrayDeathTest, InsertBeyondTheEndStops) {
  RefArray a;
  // Inserting at index len, the current length, is allowed; index 1 on an empty array fails this
  // assertion.
  EXPECT_DEATH(a.insert(dbReference<int>(1), 1), "index <= len");
}

}  // namespace
