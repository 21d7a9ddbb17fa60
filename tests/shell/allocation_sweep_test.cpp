// The self test that copies, Test03, run with its k-th allocation failing for k = 1, 2, ...
// until it passes: the verdict or the thrown code, the invariants and no leak each time.
// (Test05's sweep is beside its other tests.)
#include "alloc_failure.h"
#include "failure_sweeps.h"
#include "invariants.h"
#include "list_helpers.h"
#include "self_tests.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <stringlist/string_list.h>

using stringlist::StringList;

namespace {

// Three repetitions append 1, 1, 2, 3, 5 and 8 copies to the one text that Test03 adds.
TEST(AllocationSweep, Test03FailsWithoutItsFirstTextAndThrowsTheCodeOfAnyLaterAllocation) {
  StringList a = ListOf({"p"});
  StringList b = ListOf({"q", "r"});
  const std::int64_t unowned = LiveAllocations() - Owned(a) - Owned(b);
  int result = 0;
  const std::int64_t failures =
      SweepThrowing([&] { result = Test03(a, b, 3); },
                    [&](const SweepRun &run) {
                      const auto &[k, triggered, thrown] = run;
                      EXPECT_TRUE(CheckInvariants(a)) << "k=" << k;
                      EXPECT_TRUE(CheckInvariants(b)) << "k=" << k;
                      if (!triggered) {
                        EXPECT_FALSE(thrown.has_value());
                        EXPECT_EQ(0, result);
                        EXPECT_EQ(1, a.IsEmpty());
                        EXPECT_EQ(1, b.IsEmpty());
                      } else if (k <= 2) {
                        // Its own text is missing, so no count matches: the lists are kept, both
                        // empty.
                        EXPECT_FALSE(thrown.has_value()) << "k=" << k;
                        EXPECT_EQ(-1, result) << "k=" << k;
                        EXPECT_EQ(0, a.NumOfElements() + b.NumOfElements()) << "k=" << k;
                      } else {
                        ASSERT_TRUE(thrown.has_value()) << "k=" << k;
                        EXPECT_EQ(CodeOfFailure(k), *thrown) << "k=" << k;
                      }
                      EXPECT_EQ(unowned + Owned(a) + Owned(b), LiveAllocations()) << "k=" << k;
                      a = ListOf({"p"});
                      b = ListOf({"q", "r"});
                    });
  EXPECT_EQ(2 * (1 + 1 + 1 + 2 + 3 + 5 + 8), failures);
}

} // namespace
