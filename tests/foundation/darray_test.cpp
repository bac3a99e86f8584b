/*
 * Tests of the DArray growable array of fixed-size elements: the argument checks at creation, how
 * capacity grows, and the insert, read, get, remove and take calls at and past their bounds.
 * Arrays are held in a unique_ptr whose deleter calls DArrayDestroy, and Contents copies out every
 * element for comparison.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "foundation/darray.h"

namespace {

struct ArrayDeleter {
  void operator()(DArray* a) const { DArrayDestroy(a); }
};
using ArrayPtr = std::unique_ptr<DArray, ArrayDeleter>;

// The read is skipped when empty, since a zero-count read is refused.
std::vector<int> Contents(const DArray* a) {
  std::vector<int> v(static_cast<size_t>(a->nCount));
  if (!v.empty()) DArrayRead(a, 0, a->nCount, v.data());
  return v;
}

TEST(DArray, CreateRejectsBadArguments) {
  struct Case {
    int elemSize, initialCount, growBy;
  } bad[] = {{4, 65, 64}, {2049, 0, 1}, {0, 0, 8}, {4, -1, 8}, {4, 0, 0}};
  // Element size must be 1 to 2048, the initial count non-negative and the step positive; {4, 65,
  // 64} is refused too.
  for (const Case& c : bad) EXPECT_EQ(DArrayCreate(c.elemSize, c.initialCount, c.growBy), nullptr) << c.elemSize;
  // A new array gets the step as its capacity at once, with nNextCapacity already doubled.
  ArrayPtr a(DArrayCreate(1, 0, 2048));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->nCapacity, 2048);
  EXPECT_EQ(a->nNextCapacity, 4096);
  EXPECT_EQ(a->nCount, 0);
}

TEST(DArray, GrowsByDoublingInWholeSteps) {
  ArrayPtr a(DArrayCreate(sizeof(int), 0, 8));
  std::vector<int> capacities;
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(DArrayInsert(a.get(), a->nCount, 1, &i), 1);
    if (capacities.empty() || capacities.back() != a->nCapacity) capacities.push_back(a->nCapacity);
    EXPECT_EQ(a->nNextCapacity, 2 * a->nCapacity);
  }
  EXPECT_EQ(capacities, (std::vector<int>{8, 16, 32, 64}));
  std::vector<int> expected(64);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(Contents(a.get()), expected);

  // A large insert goes to the next whole multiple of the step.
  ArrayPtr b(DArrayCreate(sizeof(int), 0, 16));
  std::vector<int> hundred(100, 7);
  ASSERT_EQ(DArrayInsert(b.get(), 0, 100, hundred.data()), 100);
  // 100 elements with step 16 give 112, the next multiple of 16 above 100, not a doubling to 32.
  EXPECT_EQ(b->nCapacity, 112);

  ArrayPtr bytes(DArrayCreate(1, 0, 2048));
  std::vector<char> chunk(3000, 'x');
  ASSERT_EQ(DArrayInsert(bytes.get(), 0, 3000, chunk.data()), 3000);
  EXPECT_EQ(bytes->nCapacity, 4096);
  ASSERT_EQ(DArrayInsert(bytes.get(), bytes->nCount, 3000, chunk.data()), 3000);
  // The second 3000 bytes need 6000; capacity doubles from 4096 to 8192 rather than stopping at
  // 6144, three steps of 2048.
  EXPECT_EQ(bytes->nCapacity, 8192);
}

TEST(DArray, InsertBoundsAndMiddleInsert) {
  ArrayPtr a(DArrayCreate(sizeof(int), 0, 4));
  int v[] = {1, 2, 3};
  EXPECT_EQ(DArrayInsert(a.get(), 0, 3, v), 3);
  int x = 9;
  EXPECT_EQ(DArrayInsert(a.get(), 4, 1, &x), 0);  // past nCount
  EXPECT_EQ(DArrayInsert(a.get(), -1, 1, &x), 0);
  // A zero count and null data are refused.
  EXPECT_EQ(DArrayInsert(a.get(), 0, 0, &x), 0);
  EXPECT_EQ(DArrayInsert(a.get(), 0, 1, nullptr), 0);
  EXPECT_EQ(Contents(a.get()), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(DArrayInsert(a.get(), 3, 1, &x), 1);  // at nCount appends
  int two[] = {7, 8};
  EXPECT_EQ(DArrayInsert(a.get(), 1, 2, two), 2);  // grows and moves the tail up
  EXPECT_EQ(Contents(a.get()), (std::vector<int>{1, 7, 8, 2, 3, 9}));
  EXPECT_EQ(DArrayInsert(nullptr, 0, 1, &x), 0);
}

TEST(DArray, ReadRemoveTakeCutCountsAndNeverShrink) {
  ArrayPtr a(DArrayCreate(sizeof(int), 0, 8));
  int v[] = {10, 11, 12, 13, 14};
  DArrayInsert(a.get(), 0, 5, v);
  int out[10] = {};
  // Reads are clamped to what exists: from index 3, only 2 of the 10 asked for.
  EXPECT_EQ(DArrayRead(a.get(), 3, 10, out), 2);
  EXPECT_EQ(out[0], 13);
  EXPECT_EQ(out[1], 14);
  // An index equal to nCount reads nothing.
  EXPECT_EQ(DArrayRead(a.get(), 5, 1, out), 0);
  EXPECT_EQ(DArrayRead(a.get(), -1, 1, out), 0);
  EXPECT_EQ(DArrayRead(a.get(), 0, 0, out), 0);
  EXPECT_EQ(DArrayGetAt(a.get(), 5), nullptr);
  EXPECT_EQ(*static_cast<int*>(DArrayGetAt(a.get(), 4)), 14);

  EXPECT_EQ(DArrayRemove(a.get(), 1, 2), 2);
  EXPECT_EQ(Contents(a.get()), (std::vector<int>{10, 13, 14}));
  // Removal never lowers the capacity.
  EXPECT_EQ(a->nCapacity, 8);
  // Take copies the elements out and removes them, clamped like a read.
  EXPECT_EQ(DArrayTake(a.get(), 1, 5, out), 2);
  EXPECT_EQ(out[0], 13);
  EXPECT_EQ(out[1], 14);
  EXPECT_EQ(Contents(a.get()), (std::vector<int>{10}));
  EXPECT_EQ(DArrayTake(a.get(), 1, 1, out), 0);
  EXPECT_EQ(DArrayRemove(nullptr, 0, 1), 0);
  EXPECT_EQ(DArrayGetAt(nullptr, 0), nullptr);
}

}  // namespace
