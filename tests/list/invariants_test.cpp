// The invariant check: it names each broken invariant, and where, in a list broken by hand.
#include "alloc_failure.h"
#include "invariants.h"
#include "list_helpers.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <string_view>
#include <stringlist/string_list.h>
#include <type_traits>
#include <vector>

using stringlist::ListNode;
using stringlist::StringList;

namespace {

// No public operation breaks a list, so the test breaks one by hand through the one door the
// language leaves open to private fields: a standard-layout object shares its address with its
// first member, which for a StringList is the current position.
static_assert(std::is_standard_layout_v<StringList>);
ListNode *&CurrentOf(StringList &list) {
  return *static_cast<ListNode **>(static_cast<void *>(&list));
}

static_assert(noexcept(StringList().CheckInvariants()));

// [B] <-> a <-> bb <-> c <-> [B], current on bb, and a node of nobody's.
struct Ring {
  ListNode *&current;
  ListNode *base;
  ListNode *a;
  ListNode *b;
  ListNode *c;
  ListNode *stray;
};

struct BreakCase {
  const char *name;
  std::function<void(Ring &)> breakIt;
  const char *fault; // a part of the fault's text
  std::int32_t index;
};

void PrintTo(const BreakCase &c, std::ostream *out) {
  *out << c.name;
}

const BreakCase kBreaks[] = {
    {.name = "NullNext",
     .breakIt = [](Ring &r) { r.b->next = nullptr; },
     .fault = "next link is null",
     .index = 2},
    {.name = "NullNextOfBase",
     .breakIt = [](Ring &r) { r.base->next = nullptr; },
     .fault = "next link is null",
     .index = 0},
    {.name = "BackLinkSkipsAnElement",
     .breakIt = [](Ring &r) { r.c->prev = r.a; },
     .fault = "does not lead back",
     .index = 2},
    {.name = "HeadNotLinkedBackToBase",
     .breakIt = [](Ring &r) { r.a->prev = r.b; },
     .fault = "does not lead back",
     .index = 0},
    {.name = "TailNotLinkedToBase",
     .breakIt = [](Ring &r) { r.base->prev = r.b; },
     .fault = "does not lead back",
     .index = 3},
    {.name = "UncountedElement",
     .breakIt =
         [](Ring &r) {
           // [B] <-> a <-> bb <-> c <-> stray <-> [B], count still 3
           r.c->next = r.stray;
           r.stray->prev = r.c;
           r.stray->next = r.base;
           r.base->prev = r.stray;
         },
     .fault = "does not close after count",
     .index = 3},
    {.name = "ElementLeftOutOfTheRing",
     .breakIt =
         [](Ring &r) {
           // [B] <-> a <-> c <-> [B], count still 3
           r.a->next = r.c;
           r.c->prev = r.a;
         },
     .fault = "fewer elements than count",
     .index = 2},
    {.name = "CurrentOffTheRing",
     .breakIt = [](Ring &r) { r.current = r.stray; },
     .fault = "current is neither",
     .index = 0},
    {.name = "NegativeLength",
     .breakIt = [](Ring &r) { r.b->len = -1; },
     .fault = "len is negative",
     .index = 2},
    {.name = "NoTextBuffer",
     .breakIt = [](Ring &r) { r.b->str = nullptr; },
     .fault = "no text buffer",
     .index = 2},
    {.name = "NoZeroAtLength",
     .breakIt = [](Ring &r) { r.b->len = 1; },
     .fault = "no zero at len",
     .index = 2},
    {.name = "ZeroInsideTheText",
     .breakIt = [](Ring &r) { r.b->str[0] = '\0'; },
     .fault = "zero before len",
     .index = 2},
    {.name = "ZeroInsideTheTail",
     .breakIt = [](Ring &r) { r.c->str[0] = '\0'; },
     .fault = "zero before len",
     .index = 3},
};

class BrokenList : public ::testing::TestWithParam<BreakCase> {};

TEST_P(BrokenList, IsReportedWithItsFaultAndPlace) {
  const BreakCase &c = GetParam();
  StringList list = ListAt({"a", "bb", "c"}, 2);
  ListNode *&current = CurrentOf(list);
  ASSERT_EQ(list.Current(), current->str) << "the first field is no longer the current position";
  char strayText[] = "stray";
  ListNode strayNode{5, strayText, nullptr, nullptr};
  Ring ring{current, current->prev->prev, current->prev, current, current->next, &strayNode};
  ASSERT_TRUE(list.CheckInvariants().Holds());

  // Everything a case may change, to be put back before the list is destroyed.
  const ListNode saved[] = {*ring.base, *ring.a, *ring.b, *ring.c};
  const std::string savedB(ring.b->str);
  const std::string savedC(ring.c->str);

  c.breakIt(ring);
  const std::int64_t allocationsBefore = TotalAllocations();
  const StringList::InvariantCheck found = list.CheckInvariants();
  EXPECT_EQ(allocationsBefore, TotalAllocations()) << "the check allocates nothing";
  ASSERT_FALSE(found.Holds());
  EXPECT_NE(std::string_view::npos, std::string_view(found.fault).find(c.fault)) << found.fault;
  EXPECT_EQ(c.index, found.index) << found.fault;
  const ::testing::AssertionResult adapted = CheckInvariants(list);
  EXPECT_FALSE(adapted);
  EXPECT_NE(std::string::npos, std::string(adapted.message()).find(found.fault));

  ring.current = ring.b;
  *ring.base = saved[0];
  *ring.a = saved[1];
  *ring.b = saved[2];
  *ring.c = saved[3];
  std::memcpy(ring.b->str, savedB.c_str(), savedB.size() + 1);
  std::memcpy(ring.c->str, savedC.c_str(), savedC.size() + 1);
  ASSERT_TRUE(list.CheckInvariants().Holds()) << "the list is whole again for its destructor";
}

INSTANTIATE_TEST_SUITE_P(Invariants, BrokenList, ::testing::ValuesIn(kBreaks),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Invariants, HoldForEveryShapeAndPosition) {
  for (const std::vector<std::string> &texts :
       {std::vector<std::string>{}, {"only"}, {"a", ""}, {"a", "", "\xFF", "d d"}}) {
    for (int current = 0; current <= static_cast<int>(texts.size()); ++current) {
      const StringList list = ListAt(texts, current);
      const StringList::InvariantCheck found = list.CheckInvariants();
      EXPECT_TRUE(found.Holds()) << found.fault << " at " << found.index;
      EXPECT_EQ(0, found.index);
    }
  }
}

} // namespace
