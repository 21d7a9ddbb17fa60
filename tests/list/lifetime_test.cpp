// The list's structure and lifetime: construction, the ends, Clean and output.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "alloc_failure.h"
#include "invariants.h"
#include "list_helpers.h"

namespace {

using Texts = std::vector<std::string>;

TEST(Lifetime, NewListIsEmptyAtBase) {
  const StringList list;
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ(1, list.IsEmpty());
  EXPECT_EQ(0, list.NumOfElements());
  EXPECT_EQ(1, list.AtBase());
  std::ostringstream out;
  out << list;
  EXPECT_EQ("", out.str());
}

TEST(Lifetime, AddToHeadReversesAddToTailKeeps) {
  // [B] <-> c <-> b <-> a <-> [B]
  StringList head;
  StringList tail;
  for (const char *text : {"a", "b", "c"}) {
    EXPECT_EQ(0, head.AddToHead(text));
    EXPECT_EQ(0, tail.AddToTail(text));
    EXPECT_TRUE(CheckInvariants(head));
    EXPECT_TRUE(CheckInvariants(tail));
  }
  EXPECT_EQ((Texts{"c", "b", "a"}), TextsOf(head));
  EXPECT_EQ((Texts{"a", "b", "c"}), TextsOf(tail));
  EXPECT_EQ(3, head.NumOfElements());
  EXPECT_EQ(0, head.IsEmpty());
  EXPECT_EQ(1, head.AtBase()) << "adding at the ends leaves current at base";
}

TEST(Lifetime, AllocationFailureInAddLeavesListUnchanged) {
  for (const bool atHead : {true, false}) {
    StringList list = ListOf({"x", "y"});
    list.GoToIndex(2);
    const std::int64_t before = LiveAllocations();
    for (const std::int64_t k : {1, 2}) {
      ResultCode result = 0;
      {
        FailAllocation failure(k);
        result = atHead ? list.AddToHead("new") : list.AddToTail("new");
        EXPECT_TRUE(failure.Triggered());
      }
      EXPECT_EQ(-k, result) << "allocation " << k << " failing";
      EXPECT_TRUE(CheckInvariants(list));
      EXPECT_EQ((Texts{"x", "y"}), TextsOf(list));
      EXPECT_EQ(2, list.GetCurIndex());
      EXPECT_EQ(before, LiveAllocations());
    }
  }
}

} // namespace
