// The allocation-failure fixture itself: which allocation fails, and one scope at a time.
#include "alloc_failure.h"

#include <gtest/gtest.h>
#include <new>

namespace {

// Where each allocation goes, so that the compiler cannot leave out a new and its delete.
int *volatile made = nullptr;

// Makes `count` allocations, through the nothrow and the throwing operator new in turn;
// returns the number (from 1) of the first that failed, 0 when none did. Each is released.
int FirstFailing(int count) {
  int failed = 0;
  for (int n = 1; n <= count; ++n) {
    if (n % 2 == 1) {
      made = new (std::nothrow) int(n);
    } else {
      try {
        made = new int(n);
      } catch (const std::bad_alloc &) {
        made = nullptr;
      }
    }
    if (made == nullptr && failed == 0) {
      failed = n;
    }
    delete made;
  }
  return failed;
}

TEST(FailAllocation, FailsTheKthAllocationOfEachScopeInTurn) {
  for (const int k : {1, 2, 5, 1}) {
    int failed = 0;
    bool triggered = false;
    {
      const FailAllocation failure(k);
      failed = FirstFailing(6);
      triggered = failure.Triggered();
    }
    EXPECT_EQ(k, failed);
    EXPECT_TRUE(triggered) << k;
    EXPECT_EQ(0, FirstFailing(6)) << "out of its scope nothing fails";
  }
  const FailAllocation unreached(7);
  EXPECT_EQ(0, FirstFailing(6));
  EXPECT_FALSE(unreached.Triggered());
}

// An inner scope would move the failure, and its end would cancel the outer one.
TEST(FailAllocationDeathTest, RefusesToNest) {
  EXPECT_DEATH(
      {
        const FailAllocation outer(5);
        const FailAllocation inner(1);
      },
      "FailAllocation does not nest");
}

} // namespace
