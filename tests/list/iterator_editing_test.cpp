// Inserting and erasing at an iterator: the texts, where the current position ends, what the
// returned iterator names, and which iterators stay valid.
#include "alloc_failure.h"
#include "invariants.h"
#include "list_helpers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <iterator>
#include <list>
#include <ostream>
#include <string>
#include <string_view>
#include <stringlist/string_list.h>
#include <vector>

using stringlist::StringList;

namespace {

using Texts = std::vector<std::string>;
using Iterator = StringList::const_iterator;

// Counted in steps from begin(), so the first element is at 0 and end() is at the number of
// elements. The position must still be in the list: an iterator to an erased element must not come
// here.
std::ptrdiff_t OffsetOf(const StringList &list, Iterator position) {
  return std::distance(list.begin(), position);
}

// A list of `texts` with the current position on element `from` (0: base), and iterators to
// each of its elements and to end(), taken before an edit.
struct Fixture {
  StringList list;
  // Indexed by offset before the edit, one entry more than there are texts.
  std::vector<Iterator> positions;

  Fixture(const Texts &texts, int from) : list(ListAt(texts, from)) {
    for (Iterator it = list.begin(); it != list.end(); ++it) {
      positions.push_back(it);
    }
    // Pushed even for an empty list, so a case may use texts.size() as an offset:
    // OnEmptyMakesOnlyElementAndKeepsBase inserts at positions[0], which is end().
    positions.push_back(list.end());
  }
};

// Every iterator kept from before the edit, but those of erased elements, still names the text
// it named, and the texts from it onwards are the list's own.
void ExpectKeptIteratorsValid(const Fixture &f, const Texts &before, std::size_t firstErased,
                              std::size_t erased) {
  const Texts after = TextsOf(f.list);
  for (std::size_t i = 0; i < before.size(); ++i) {
    // The erased range is half-open, and its iterators may no longer be read. With `erased` 0, as
    // after an insertion, nothing is skipped.
    if (i >= firstErased && i < firstErased + erased) {
      continue;
    }
    const Iterator kept = f.positions[i];
    EXPECT_EQ(before[i], *kept) << "iterator " << i;
    // The offset is measured anew, since the edit may have moved the element: after "n" goes in at
    // 1 of a, b, c, the iterator kept for b is at 2 and the tail from it is b, c.
    const auto offset = static_cast<std::size_t>(OffsetOf(f.list, kept));
    // Keeps the tail below within `after`; a failure here leaves only this helper, and the calling
    // test goes on.
    ASSERT_LT(offset, after.size()) << "iterator " << i;
    EXPECT_EQ(Texts(after.begin() + static_cast<std::ptrdiff_t>(offset), after.end()),
              Texts(kept, f.list.end()))
        << "iterator " << i;
  }
  EXPECT_TRUE(f.positions.back() == f.list.end());
}

// `from` and `to` are current positions, counted from 1 with 0 for base, while `at` counts from 0.
// So `from` 2 with `at` 1 inserts right before the current element, which then has index 3.
struct InsertCase {
  const char *name;
  Texts texts;
  int from;
  std::ptrdiff_t at; // offset of the position inserted before; texts.size() is end()
  Texts after;
  int to;
};

// GoogleTest finds this by the argument's type and shows the case's name in place of its raw
// bytes.
void PrintTo(const InsertCase &c, std::ostream *out) {
  *out << c.name;
}

class InsertAtIterator : public ::testing::TestWithParam<InsertCase> {};

TEST_P(InsertAtIterator, LinksTheTextBeforeThePositionAndKeepsTheCurrentElement) {
  const InsertCase &c = GetParam();
  Fixture f(c.texts, c.from);
  // Taken after the fixture is built, so that only what the edit itself allocates is counted.
  const std::int64_t live = LiveAllocations();
  const Iterator inserted = f.list.insert(f.positions[static_cast<std::size_t>(c.at)], "n");
  EXPECT_TRUE(CheckInvariants(f.list));
  EXPECT_EQ(c.after, TextsOf(f.list));
  EXPECT_EQ(c.to, f.list.GetCurIndex());
  // The new element takes over the offset of the position it was inserted before.
  EXPECT_EQ(c.at, OffsetOf(f.list, inserted));
  EXPECT_EQ("n", *inserted);
  // Each element accounts for two allocations, its node and its text.
  EXPECT_EQ(2, LiveAllocations() - live);
  ExpectKeptIteratorsValid(f, c.texts, c.texts.size(), 0);
}

// Defined ahead of the case tables, which copy them: objects in one source file are initialized in
// the order of their definitions.
const Texts kTwo{"a", "b"};
const Texts kThree{"a", "b", "c"};
const Texts kFour{"a", "b", "c", "d"};

const InsertCase kInsertCases[] = {
    {.name = "OnEmptyMakesOnlyElementAndKeepsBase",
     .texts = {},
     .from = 0,
     .at = 0,
     .after = {"n"},
     .to = 0},
    {.name = "AtBeginMakesNewHead",
     .texts = kTwo,
     .from = 1,
     .at = 0,
     .after = {"n", "a", "b"},
     .to = 2},
    {.name = "AtEndMakesNewTail",
     .texts = kTwo,
     .from = 2,
     .at = 2,
     .after = {"a", "b", "n"},
     .to = 2},
    {.name = "BeforeCurrentShiftsItsIndex",
     .texts = kThree,
     .from = 2,
     .at = 1,
     .after = {"a", "n", "b", "c"},
     .to = 3},
    {.name = "AfterCurrentKeepsItsIndex",
     .texts = kThree,
     .from = 1,
     .at = 2,
     .after = {"a", "b", "n", "c"},
     .to = 1},
    {.name = "AtBaseCurrentStaysAtBase",
     .texts = kTwo,
     .from = 0,
     .at = 1,
     .after = {"a", "n", "b"},
     .to = 0},
};

// The case names become parts of the test names, so within one table they must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Iterators, InsertAtIterator, ::testing::ValuesIn(kInsertCases),
                         [](const auto &info) { return std::string(info.param.name); });

// `first` and `last` are offsets from 0 and bound a half-open range, while `from` and `to` count
// from 1 with 0 for base. Erasing 1 to 3 of a, b, c, d with the current position on c (`from` 3)
// hands it to a (`to` 1).
struct EraseCase {
  const char *name;
  Texts texts;
  int from;
  std::ptrdiff_t first;
  std::ptrdiff_t last; // first + 1 erases one element through erase(position)
  Texts after;
  int to;
};

void PrintTo(const EraseCase &c, std::ostream *out) {
  *out << c.name;
}

class EraseAtIterator : public ::testing::TestWithParam<EraseCase> {};

TEST_P(EraseAtIterator, RemovesTheElementsAndHandsTheCurrentPositionBack) {
  const EraseCase &c = GetParam();
  Fixture f(c.texts, c.from);
  const std::int64_t live = LiveAllocations();
  const auto first = static_cast<std::size_t>(c.first);
  const auto last = static_cast<std::size_t>(c.last);
  // Chooses the overload under test: a range of one element goes through erase(position), an empty
  // or longer one through erase(first, last).
  const bool single = last == first + 1;
  const Iterator following = single ? f.list.erase(f.positions[first])
                                    : f.list.erase(f.positions[first], f.positions[last]);
  EXPECT_TRUE(CheckInvariants(f.list));
  EXPECT_EQ(c.after, TextsOf(f.list));
  EXPECT_EQ(c.to, f.list.GetCurIndex());
  // Compared as iterators, not by text: the result must name the same element as the iterator
  // taken before the edit, or end() when the tail was erased.
  EXPECT_TRUE(following == f.positions[last]) << "the iterator after the erased ones";
  EXPECT_EQ(c.first, OffsetOf(f.list, following));
  // The count is made signed before it is multiplied, as an unsigned one would wrap around. Two
  // erased elements give -4, an empty range 0.
  EXPECT_EQ(-2 * static_cast<std::int64_t>(last - first), LiveAllocations() - live);
  ExpectKeptIteratorsValid(f, c.texts, first, last - first);
}

// A current element that survives keeps the position, its index less the number erased before it:
// 4 becomes 2 when the first two go. One that is erased hands it to the element before the range,
// or to base if there is none.
const EraseCase kEraseCases[] = {
    {.name = "OnlyElementLeavesEmptyListAtBase",
     .texts = {"a"},
     .from = 1,
     .first = 0,
     .last = 1,
     .after = {},
     .to = 0},
    {.name = "CurrentHeadHandsCurrentToBase",
     .texts = kThree,
     .from = 1,
     .first = 0,
     .last = 1,
     .after = {"b", "c"},
     .to = 0},
    {.name = "CurrentTailHandsCurrentToPredecessor",
     .texts = kThree,
     .from = 3,
     .first = 2,
     .last = 3,
     .after = {"a", "b"},
     .to = 2},
    {.name = "BeforeCurrentShiftsItsIndex",
     .texts = kThree,
     .from = 3,
     .first = 0,
     .last = 1,
     .after = {"b", "c"},
     .to = 2},
    {.name = "AfterCurrentKeepsItsIndex",
     .texts = kThree,
     .from = 1,
     .first = 1,
     .last = 2,
     .after = {"a", "c"},
     .to = 1},
    {.name = "AtBaseCurrentStaysAtBase",
     .texts = kTwo,
     .from = 0,
     .first = 1,
     .last = 2,
     .after = {"a"},
     .to = 0},
    {.name = "RangeOfAllLeavesEmptyListAtBase",
     .texts = kThree,
     .from = 2,
     .first = 0,
     .last = 3,
     .after = {},
     .to = 0},
    {.name = "EmptyRangeChangesNothing",
     .texts = kTwo,
     .from = 2,
     .first = 1,
     .last = 1,
     .after = kTwo,
     .to = 2},
    {.name = "RangeHoldingCurrentHandsItToThePredecessorOfFirst",
     .texts = kFour,
     .from = 3,
     .first = 1,
     .last = 3,
     .after = {"a", "d"},
     .to = 1},
    {.name = "RangeToEndBehindCurrent",
     .texts = kFour,
     .from = 2,
     .first = 2,
     .last = 4,
     .after = {"a", "b"},
     .to = 2},
    {.name = "RangeBeforeCurrentShiftsItsIndex",
     .texts = kFour,
     .from = 4,
     .first = 0,
     .last = 2,
     .after = {"c", "d"},
     .to = 2},
};

INSTANTIATE_TEST_SUITE_P(Iterators, EraseAtIterator, ::testing::ValuesIn(kEraseCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The forms in which code written for a std::list<std::string> inserts and erases.
TEST(IteratorEditing, StandardIdiomsWorkAsOnAStdList) {
  // The second "fig" stands last, so that the walk below also erases the tail and must get end()
  // back.
  const Texts words{"pear", "fig", "", "apple", "fig"};
  StringList list;
  std::list<std::string> model;
  // The inserter goes on from the iterator that insert returns, moved one step forward, so the
  // words keep their order only if that iterator names the new element.
  std::copy(words.begin(), words.end(), std::inserter(list, list.end()));
  std::copy(words.begin(), words.end(), std::inserter(model, model.end()));
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ(Texts(model.begin(), model.end()), TextsOf(list));

  // Erase while walking, the iterator taken from erase.
  for (Iterator it = list.begin(); it != list.end();) {
    // Erasing ends the validity of `it`, so the next position comes from erase; std::next is
    // evaluated only for an element that stays.
    it = *it == "fig" ? list.erase(it) : std::next(it);
    EXPECT_TRUE(CheckInvariants(list));
  }
  model.remove("fig");
  EXPECT_EQ(Texts(model.begin(), model.end()), TextsOf(list));

  // Insert before a found element, then erase from there to the end.
  const std::string kiwi = "kiwi";
  // The list is pear, "", apple here and becomes pear, kiwi, "", apple. `at` names kiwi, so the
  // erase to the end leaves pear alone.
  const Iterator at = list.insert(std::ranges::find(list, ""), kiwi);
  model.insert(std::ranges::find(model, ""), kiwi);
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ(Texts(model.begin(), model.end()), TextsOf(list));
  EXPECT_TRUE(list.erase(at, list.end()) == list.end());
  model.erase(std::ranges::find(model, kiwi), model.end());
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ(Texts(model.begin(), model.end()), TextsOf(list));
}

// A text inserted at an iterator is the list's own copy, zero-terminated like every text.
TEST(IteratorEditing, InsertCopiesTheViewedBytes) {
  std::string caller = "abcdef";
  StringList list;
  // The view covers "bcd" in the middle of the caller's text, where an 'e' follows and no zero.
  const Iterator inserted = list.insert(list.end(), std::string_view(caller).substr(1, 3));
  // Overwrites the viewed bytes, so a list that had kept the view would now show "xxx".
  caller.assign("xxxxxx");
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ("bcd", *inserted);
  EXPECT_NE(caller.data() + 1, (*inserted).data());
  // Reads one byte past the view's three characters, which is allowed only because the list ends
  // its copy with a zero.
  EXPECT_EQ('\0', (*inserted).data()[3]);
}

} // namespace
