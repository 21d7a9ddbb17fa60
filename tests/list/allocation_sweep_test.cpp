// Every operation of the list that allocates, run with its k-th allocation failing for
// k = 1, 2, ... until it succeeds: each run checks the result or the thrown code, the
// invariants, that the source is unchanged and that nothing is left allocated. Those that
// create elements run with the stock of released nodes off and warm: from a warm stock a
// node is had without an allocation, and only its text buffer can fail.
#include "alloc_failure.h"
#include "failure_sweeps.h"
#include "invariants.h"
#include "list_helpers.h"
#include "scratch_directory.h"
#include "sort_model.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <stringlist/string_list.h>
#include <vector>

using stringlist::ResultCode;
using stringlist::StringList;

namespace {

using Texts = std::vector<std::string>;

// A list's texts and current index (0 at base), compared before and after an operation.
struct State {
  Texts texts;
  int current = 0;
  bool operator==(const State &) const = default;
};

// GoogleTest finds this by argument-dependent lookup and calls it when a comparison fails, so a
// State is shown as current 2 of { "a" "b" } rather than as raw bytes.
void PrintTo(const State &state, std::ostream *out) {
  *out << "current " << state.current << " of {";
  for (const std::string &text : state.texts) {
    *out << " \"" << text << "\"";
  }
  *out << " }";
}

// Copies the texts, so the copies may count as allocated for as long as the State lives; a State
// that outlasts a check has to exist before the baseline is taken.
State StateOf(const StringList &list) {
  return {TextsOf(list), list.GetCurIndex()};
}

// Rebuilds a list from a State, with 0 leaving it at base. The result of GoToIndex is not looked
// at, so current must be an index the texts have.
StringList ListWith(const State &state) {
  StringList list = ListOf(state.texts);
  list.GoToIndex(state.current);
  return list;
}

// Gives front followed by the first backCount texts of back: {"x", "y"} with {"a", "b", "c"} and 1
// gives {"x", "y", "a"}, which is what a copy stopped after one element should leave. A backCount
// beyond the size of back takes all of it, and because front is taken by value, both arguments may
// be the same vector.
Texts Concatenated(Texts front, const Texts &back, std::size_t backCount) {
  front.insert(front.end(), back.begin(),
               back.begin() + static_cast<std::ptrdiff_t>(std::min(backCount, back.size())));
  return front;
}

// --- Adding one text ---------------------------------------------------------------------

// A view of "new" with no zero after it.
constexpr std::string_view kNewInside = "xnewx";

struct AddCase {
  const char *name;
  std::function<ResultCode(StringList &)> add;
  State after;
};

// Each add runs on one list through the whole sweep. A failed run has to leave it as it was, so
// nothing rebuilds the list between runs, and a partial change would also spoil the runs after it.
TEST(AllocationSweep, AddingATextChangesNothingWhenItsNodeOrTextCannotBeAllocated) {
  const State before{.texts = {"a", "b", "c"}, .current = 2};
  // All cases start on "b" at index 2. Adding at an end or at a given index keeps "b" current, so
  // its index rises to 3 when the text goes in before it; InsAfter and InsBefore move the current
  // position to the new text.
  const AddCase cases[] = {
      {.name = "AddToHead",
       .add = [](StringList &l) { return l.AddToHead("new"); },
       .after = {.texts = {"new", "a", "b", "c"}, .current = 3}},
      {.name = "AddToTail",
       .add = [](StringList &l) { return l.AddToTail("new"); },
       .after = {.texts = {"a", "b", "c", "new"}, .current = 2}},
      {.name = "InsAfter",
       .add = [](StringList &l) { return l.InsAfter("new"); },
       .after = {.texts = {"a", "b", "new", "c"}, .current = 3}},
      {.name = "InsBefore",
       .add = [](StringList &l) { return l.InsBefore("new"); },
       .after = {.texts = {"a", "new", "b", "c"}, .current = 2}},
      {.name = "Insert at 1",
       .add = [](StringList &l) { return l.Insert("new", 1); },
       .after = {.texts = {"new", "a", "b", "c"}, .current = 3}},
      {.name = "Insert at count + 1",
       .add = [](StringList &l) { return l.Insert("new", 4); },
       .after = {.texts = {"a", "b", "c", "new"}, .current = 2}},
      {.name = "AddToHead of a view",
       .add = [](StringList &l) { return l.AddToHead(kNewInside.substr(1, 3)); },
       .after = {.texts = {"new", "a", "b", "c"}, .current = 3}},
      {.name = "AddToTail of a view",
       .add = [](StringList &l) { return l.AddToTail(kNewInside.substr(1, 3)); },
       .after = {.texts = {"a", "b", "c", "new"}, .current = 2}},
      {.name = "InsAfter of a view",
       .add = [](StringList &l) { return l.InsAfter(kNewInside.substr(1, 3)); },
       .after = {.texts = {"a", "b", "new", "c"}, .current = 3}},
      {.name = "InsBefore of a view",
       .add = [](StringList &l) { return l.InsBefore(kNewInside.substr(1, 3)); },
       .after = {.texts = {"a", "new", "b", "c"}, .current = 2}},
      {.name = "Insert of a view at 2",
       .add = [](StringList &l) { return l.Insert(kNewInside.substr(1, 3), 2); },
       .after = {.texts = {"a", "new", "b", "c"}, .current = 3}},
  };
  for (const StockState stock : SweptStockStates()) {
    SCOPED_TRACE(NameOf(stock));
    for (const AddCase &c : cases) {
      StringList list = ListWith(before);
      const std::int64_t baseline = LiveAllocations();
      ResultCode result = 0;
      const std::int64_t failures = SweepAllocationFailures(
          [&] { result = c.add(list); },
          [&](std::int64_t k, bool triggered) {
            EXPECT_TRUE(CheckInvariants(list)) << c.name << " k=" << k;
            EXPECT_EQ(triggered ? before : c.after, StateOf(list)) << c.name << " k=" << k;
            EXPECT_EQ(triggered ? CodeOfFailure(k, stock) : 0, result) << c.name << " k=" << k;
            // A successful add leaves two more allocations, the node and its text. The number is
            // the same with a warm stock, although the node then comes without an allocation to
            // fail.
            EXPECT_EQ(baseline + (triggered ? 0 : 2), LiveAllocations()) << c.name << " k=" << k;
          },
          stock);
      // The sweep returns how many allocations it made fail, so this pins the cost of one add: a
      // further allocation anywhere in it would break the equality.
      EXPECT_EQ(AllocationsPerElement(stock), failures) << c.name;
    }
  }
}

// The insert at an iterator throws the code instead, with the same strong guarantee.
TEST(AllocationSweep, InsertAtAnIteratorThrowsTheCodeAndChangesNothing) {
  const State before{.texts = {"a", "b", "c"}, .current = 2};
  for (const StockState stock : SweptStockStates()) {
    for (std::ptrdiff_t at = 0; at <= 3; ++at) {
      SCOPED_TRACE(std::string(NameOf(stock)) + ", before element " + std::to_string(at));
      StringList list = ListWith(before);
      // Used again in every run, which relies on a failed insert leaving iterators valid.
      const StringList::const_iterator position = std::next(list.begin(), at);
      State after = before;
      after.texts.insert(after.texts.begin() + at, "new");
      // at counts from 0 and current from 1. At 0 and 1 the new text goes in before "b", whose
      // index rises to 3; at 2 the test 2 < 2 fails and "b" stays at 2.
      after.current += at < before.current ? 1 : 0;
      const std::int64_t baseline = LiveAllocations();
      // Filled only when insert returns, so an empty value after a throw shows that no iterator
      // came back.
      std::optional<StringList::const_iterator> inserted;
      const auto check = [&](const SweepRun &run) {
        const auto &[k, triggered, thrown] = run;
        EXPECT_TRUE(CheckInvariants(list)) << "k=" << k;
        EXPECT_EQ(triggered ? before : after, StateOf(list)) << "k=" << k;
        EXPECT_EQ(baseline + (triggered ? 0 : 2), LiveAllocations()) << "k=" << k;
        EXPECT_EQ(triggered, thrown.has_value()) << "k=" << k;
        if (thrown) {
          EXPECT_EQ(CodeOfFailure(k, stock), *thrown) << "k=" << k;
          EXPECT_FALSE(inserted.has_value()) << "k=" << k;
        } else {
          ASSERT_TRUE(inserted.has_value());
          EXPECT_EQ("new", **inserted);
          // The returned iterator has to stand directly before position, which must still denote
          // the same place as before the insert.
          EXPECT_TRUE(std::next(*inserted) == position);
        }
      };
      const auto insert = [&] { inserted = list.insert(position, kNewInside.substr(1, 3)); };
      EXPECT_EQ(AllocationsPerElement(stock), SweepThrowing(insert, check, stock));
    }
  }
}

// --- Copying and concatenation -------------------------------------------------------------

TEST(AllocationSweep, CopyConstructorThrowsTheCodeAndReleasesTheCopiesItMade) {
  // The empty text in the middle has to cost as many allocations as the others, since the count
  // below is three times that of one element.
  const State original{.texts = {"a", "", "c"}, .current = 2};
  const StringList source = ListWith(original);
  std::optional<StringList> copy;
  for (const StockState stock : SweptStockStates()) {
    SCOPED_TRACE(NameOf(stock)); // before the baseline: the trace may allocate
    const std::int64_t baseline = LiveAllocations();
    const auto check = [&](const SweepRun &run) {
      const auto &[k, triggered, thrown] = run;
      EXPECT_EQ(triggered, thrown.has_value()) << "k=" << k;
      EXPECT_EQ(original, StateOf(source)) << "k=" << k;
      if (thrown) {
        EXPECT_EQ(CodeOfFailure(k, stock), *thrown) << "k=" << k;
        EXPECT_FALSE(copy.has_value());
      } else {
        ASSERT_TRUE(copy.has_value());
        EXPECT_TRUE(CheckInvariants(*copy));
        EXPECT_EQ(original, StateOf(*copy));
        // Dropped before the count below, which then shows that the destructor gives back every
        // node and text; a copy kept here would also raise the next baseline.
        copy.reset();
      }
      EXPECT_EQ(baseline, LiveAllocations()) << "k=" << k;
    };
    EXPECT_EQ(3 * AllocationsPerElement(stock),
              SweepThrowing([&] { copy.emplace(source); }, check, stock));
  }
}

// Assignment keeps less than the adds do: the target's old texts are gone after a failure, and it
// holds the leading copies made until then.
TEST(AllocationSweep, AssignmentThrowsTheCodeAndKeepsOnlyTheCopiesMadeSoFar) {
  const State original{.texts = {"a", "b", "c"}, .current = 2};
  // Texts of other sizes than the source's: the buffers that a warm stock keeps of them when
  // the target is emptied serve none of the copies.
  const State targetBefore{.texts = {"xx", "yyy"}, .current = 1};
  const StringList source = ListWith(original);
  StringList target = ListWith(targetBefore);
  for (const StockState stock : SweptStockStates()) {
    SCOPED_TRACE(NameOf(stock));
    // The target's size depends on where a run fails, so no fixed baseline fits. What the target
    // does not own is constant, and adding Owned(target) back gives the total to expect after each
    // run.
    const std::int64_t unowned = LiveAllocations() - Owned(target);
    const std::int64_t failures = SweepThrowing(
        [&] { target = source; },
        [&](const SweepRun &run) {
          const auto &[k, triggered, thrown] = run;
          EXPECT_EQ(triggered, thrown.has_value()) << "k=" << k;
          EXPECT_TRUE(CheckInvariants(target)) << "k=" << k;
          EXPECT_EQ(original, StateOf(source)) << "k=" << k;
          if (thrown) {
            EXPECT_EQ(CodeOfFailure(k, stock), *thrown);
            // With the stock off an element takes two allocations, so k = 1 or 2 leaves no text, k
            // = 3 or 4 leaves "a", and k = 5 or 6 leaves "a" and "b".
            EXPECT_EQ(Concatenated({}, original.texts, CompletedBefore(k, stock)), TextsOf(target))
                << "k=" << k;
          } else {
            EXPECT_EQ(original, StateOf(target));
          }
          EXPECT_EQ(unowned + Owned(target), LiveAllocations()) << "k=" << k;
          target = ListWith(targetBefore);
        },
        stock);
    EXPECT_EQ(3 * AllocationsPerElement(stock), failures);
  }
}

struct AppendCase {
  const char *name;
  bool toItself;
};

// Unlike assignment, a failed append keeps the old texts and the current index; only the copies
// already made are added behind them.
TEST(AllocationSweep, AppendingThrowsTheCodeAndKeepsTheCopiesMadeSoFarWithCurrentInPlace) {
  const State original{.texts = {"a", "b", "c"}, .current = 3};
  const State targetBefore{.texts = {"x", "y"}, .current = 2};
  const AppendCase cases[] = {{.name = "another list", .toItself = false},
                              {.name = "itself", .toItself = true}};
  for (const StockState stock : SweptStockStates()) {
    SCOPED_TRACE(NameOf(stock));
    for (const AppendCase c : cases) {
      const StringList other = ListWith(original);
      StringList target = ListWith(c.toItself ? original : targetBefore);
      // For "itself" this names the target, so the source grows while it is being copied. The
      // append has to stop after the three texts it started with and end with six, not follow its
      // own tail.
      const StringList &source = c.toItself ? target : other;
      const State before = StateOf(target);
      const std::int64_t unowned = LiveAllocations() - Owned(target);
      const std::int64_t failures = SweepThrowing(
          [&] { target += source; },
          [&](const SweepRun &run) {
            const auto &[k, triggered, thrown] = run;
            EXPECT_EQ(triggered, thrown.has_value()) << "k=" << k;
            EXPECT_TRUE(CheckInvariants(target)) << c.name << " k=" << k;
            EXPECT_EQ(original, StateOf(other)) << c.name << " k=" << k;
            const std::size_t copies = thrown ? CompletedBefore(k, stock) : original.texts.size();
            if (thrown) {
              EXPECT_EQ(CodeOfFailure(k, stock), *thrown) << c.name;
            }
            EXPECT_EQ((State{.texts = Concatenated(before.texts, original.texts, copies),
                             .current = before.current}),
                      StateOf(target))
                << c.name << " k=" << k;
            EXPECT_EQ(unowned + Owned(target), LiveAllocations()) << c.name << " k=" << k;
            // Needed above all when the target is its own source: left as it is, it could hand the
            // next run more than three texts, and the allocation count below would no longer hold.
            target = ListWith(before);
          },
          stock);
      EXPECT_EQ(3 * AllocationsPerElement(stock), failures) << c.name;
    }
  }
}

TEST(AllocationSweep, ConcatenationThrowsTheCodeAndLeavesNothingAllocated) {
  const State left{.texts = {"a", "b"}, .current = 2};
  const State right{.texts = {"c", ""}, .current = 1};
  for (const StockState stock : SweptStockStates()) {
    SCOPED_TRACE(NameOf(stock));
    for (const bool withItself : {false, true}) {
      const StringList a = ListWith(left);
      const StringList b = ListWith(right);
      const StringList &second = withItself ? a : b;
      // The sum takes its current index from the left operand. The 2 covers the whole second list
      // in both cases: a, b, c and an empty text, or a, b, a, b.
      const State expected{.texts =
                               Concatenated(left.texts, withItself ? left.texts : right.texts, 2),
                           .current = left.current};
      const std::int64_t baseline = LiveAllocations();
      std::optional<StringList> sum;
      const std::int64_t failures =
          SweepThrowing([&] { sum.emplace(a + second); },
                        [&](const SweepRun &run) {
                          const auto &[k, triggered, thrown] = run;
                          EXPECT_EQ(triggered, thrown.has_value()) << "k=" << k;
                          EXPECT_EQ(left, StateOf(a)) << "k=" << k;
                          EXPECT_EQ(right, StateOf(b)) << "k=" << k;
                          if (thrown) {
                            EXPECT_EQ(CodeOfFailure(k, stock), *thrown) << "k=" << k;
                            EXPECT_FALSE(sum.has_value());
                          } else {
                            ASSERT_TRUE(sum.has_value());
                            EXPECT_TRUE(CheckInvariants(*sum));
                            EXPECT_EQ(expected, StateOf(*sum));
                            sum.reset();
                          }
                          EXPECT_EQ(baseline, LiveAllocations()) << "k=" << k;
                        },
                        stock);
      // Four elements: two copied from the left operand and two from the second. Handing the sum
      // over to the optional must add no allocation.
      EXPECT_EQ(4 * AllocationsPerElement(stock), failures)
          << (withItself ? "with itself" : "with another list");
    }
  }
}

// --- Sorting --------------------------------------------------------------------------------

int CompareTexts(const char *a, const char *b) {
  // Orders by bytes, as the operator< of std::string does, so that the list and the std::sort of
  // the same texts agree on the order.
  return std::string_view(a).compare(b);
}

// A failed sort is not undone. The promise is weaker: no text is lost or doubled, and the current
// position has moved with its element, not stayed at its index.
TEST(AllocationSweep, SortThrowsMinusOneForAPivotAndKeepsEveryTextOnceWithCurrentOnItsText) {
  const Texts original = {"d", "a", "e", "c", "b", "a", "f"};
  Texts sorted = original;
  std::sort(sorted.begin(), sorted.end());
  StringList list = ListWith({.texts = original, .current = 4}); // on "c"
  const std::int64_t baseline = LiveAllocations();
  ResultCode result = 0;
  const auto check = [&](const SweepRun &run) {
    const auto &[k, triggered, thrown] = run;
    EXPECT_EQ(triggered, thrown.has_value()) << "k=" << k;
    EXPECT_EQ(baseline, LiveAllocations()) << "k=" << k; // no pivot left behind
    EXPECT_TRUE(CheckInvariants(list)) << "k=" << k;
    // Compares the text, not the index, since an interrupted sort may have left it anywhere. "c"
    // occurs once, so the text identifies the element.
    EXPECT_STREQ("c", list.Current()) << "k=" << k;
    Texts texts = TextsOf(list);
    if (thrown) {
      EXPECT_EQ(-1, *thrown) << "k=" << k;
      std::sort(texts.begin(), texts.end()); // the exchanges made so far stay
    } else {
      EXPECT_EQ(0, result);
    }
    // After a failure the order is not known, so the texts were sorted first and this compares
    // only which texts there are. After success they are compared as the list holds them.
    EXPECT_EQ(sorted, texts) << "k=" << k;
    list = ListWith({.texts = original, .current = 4});
  };
  const std::int64_t failures = SweepThrowing([&] { result = list.qsort(CompareTexts); }, check);
  EXPECT_LE(2, failures); // more than one partition, each with its own pivot
}

TEST(AllocationSweep, SortOfReplayedRangesThrowsOnlyForAPivotAndOtherwiseEndsAsTheSteps) {
  // Sorted plus one: the plain steps split off one text at a time until the sort replays the
  // rest on an array. A pivot failing throws -1; the replay's memory failing must not show.
  using namespace sort_model;
  const Texts original = TextsFor(KeysOf(Pattern::kSortedPlusOne, 300), std::strcmp);
  // The model sorts the same texts by the plain steps and gives the exact order and position to
  // expect. It runs before the baseline and outside the sweep, so its own allocations neither
  // count nor fail.
  PartitionModel model(original, std::strcmp);
  model.Sort();
  const State sorted{model.texts(), model.FinalPositionOf(100)};
  Texts held = original;
  std::sort(held.begin(), held.end());
  StringList list = ListWith({original, 100});
  const std::int64_t baseline = LiveAllocations();
  std::int64_t survived = 0;
  SweepThrowing([&] { EXPECT_EQ(0, list.qsort(std::strcmp)); },
                [&](const SweepRun &run) {
                  const auto &[k, triggered, thrown] = run;
                  EXPECT_EQ(baseline, LiveAllocations()) << "k=" << k; // no pivot, no array left
                  EXPECT_TRUE(CheckInvariants(list)) << "k=" << k;
                  EXPECT_STREQ(original[99].c_str(), list.Current()) << "k=" << k;
                  if (thrown) {
                    EXPECT_EQ(-1, *thrown) << "k=" << k;
                    Texts texts = TextsOf(list);
                    std::sort(texts.begin(), texts.end()); // the exchanges made so far stay
                    EXPECT_EQ(held, texts) << "k=" << k;
                  } else {
                    EXPECT_EQ(sorted, StateOf(list)) << "k=" << k;
                    // Counts runs in which an allocation failed and the sort still finished as the
                    // model did. At least one is demanded below; otherwise the sweep never hit
                    // memory that the sort can do without.
                    survived += triggered ? 1 : 0;
                  }
                  list = ListWith({original, 100});
                });
  EXPECT_LE(1, survived) << "no failure of the replay's memory";
}

TEST(AllocationSweep, SortOfLongListsEndsAsTheStepsUnderEveryFailure) {
  // The merge's memory, the replay's for a current text with equals, the pivots of the steps
  // where equal texts differ: whichever fails, the sort either ends as the steps do or throws
  // -1 for a pivot with every text once and the current position on its text. Where the first
  // texts already show equal texts that differ, the steps run at once, with no working memory,
  // and every failure is a pivot's.
  using namespace sort_model;
  struct Case {
    const char *name;
    stringlist::CompareFunction compare;
    Pattern pattern;
    bool workingMemory; // whether the sort asks for any
  };
  // With strcmp, equal texts are identical and only the current index can show how they were
  // ordered among themselves. Ignoring case, equal texts may differ in their bytes, so the order
  // of equals shows in the texts as well.
  for (const Case &c :
       {Case{"strcmp, sorted twice", std::strcmp, Pattern::kSortedTwice, true},
        Case{"strcmp, few distinct", std::strcmp, Pattern::kFewDistinct, true},
        Case{"case-blind, few distinct", CompareIgnoringCase, Pattern::kFewDistinct, false},
        Case{"case-blind, random", CompareIgnoringCase, Pattern::kRandom, true}}) {
    SCOPED_TRACE(c.name);
    const Texts original = TextsFor(KeysOf(c.pattern, 300, 4), c.compare);
    const int current = 151; // a text with equals in each case but the random one
    PartitionModel model(original, c.compare);
    model.Sort();
    // Where the current text has equals, comparing its text cannot tell which of them is current;
    // the index the model gives can, so a successful run has to match it exactly.
    const State sorted{model.texts(), model.FinalPositionOf(current)};
    Texts held = original;
    std::sort(held.begin(), held.end());
    StringList list = ListWith({original, current});
    const std::int64_t baseline = LiveAllocations();
    std::int64_t survived = 0;
    const std::int64_t failures =
        SweepThrowing([&] { EXPECT_EQ(0, list.qsort(c.compare)); },
                      [&](const SweepRun &run) {
                        const auto &[k, triggered, thrown] = run;
                        EXPECT_EQ(baseline, LiveAllocations()) << "k=" << k;
                        EXPECT_TRUE(CheckInvariants(list)) << "k=" << k;
                        EXPECT_STREQ(original[current - 1].c_str(), list.Current()) << "k=" << k;
                        if (thrown) {
                          EXPECT_EQ(-1, *thrown) << "k=" << k;
                          Texts texts = TextsOf(list);
                          std::sort(texts.begin(), texts.end()); // the exchanges made so far stay
                          EXPECT_EQ(held, texts) << "k=" << k;
                        } else {
                          EXPECT_EQ(sorted, StateOf(list)) << "k=" << k;
                          survived += triggered ? 1 : 0;
                        }
                        list = ListWith({original, current});
                      });
    // Checks both ways: with working memory at least one failure has to be survived, and without
    // it none may be, since each failure must then end in a throw.
    EXPECT_EQ(c.workingMemory, survived >= 1) << survived << " failures survived";
    EXPECT_LE(1, failures);
  }
}

// --- The storage file -------------------------------------------------------------------

class StorageSweep : public ::testing::Test {
protected:
  std::string PathOf(const char *name) const { return directory_ / name; }
  std::size_t FilesInDirectory() const { return directory_.Names().size(); }

  // GoogleTest builds a new fixture object for each test, so each one gets a ScratchDirectory
  // object of its own.
  ScratchDirectory directory_{"sweep"};
};

// Three records, the second one an empty text.
const std::string kRecords("\x04\0\0\0one\0\x01\0\0\0\0\x06\0\0\0three\0", 23);

TEST_F(StorageSweep, RestoreKeepsTheCompleteRecordsBeforeAFailedAllocationWithCurrentAtBase) {
  const std::string path = PathOf("records");
  ASSERT_TRUE(WriteFile(path, kRecords));
  const Texts all = {"one", "", "three"};
  const State leftOver{.texts = {"x", "y"}, .current = 1};
  // Starts with other texts, which must all be gone whatever the outcome: restore replaces the
  // list and does not append to it.
  StringList list = ListWith(leftOver);
  ResultCode result = 0;
  for (const StockState stock : SweptStockStates()) {
    SCOPED_TRACE(NameOf(stock));
    const std::int64_t unowned = LiveAllocations() - Owned(list);
    const std::int64_t failures = SweepAllocationFailures(
        [&] { result = list.restore(path.c_str()); },
        [&](std::int64_t k, bool triggered) {
          EXPECT_TRUE(CheckInvariants(list)) << "k=" << k;
          if (triggered) {
            EXPECT_EQ(RestoreCodeOfFailure(k, stock), result) << "k=" << k;
            // A run that stops early leaves current at 0, the base. With the stock off, a failure
            // at k = 4 falls in the second record, so only "one" is there.
            EXPECT_EQ(
                (State{.texts = Concatenated({}, all, CompletedBefore(k, stock)), .current = 0}),
                StateOf(list))
                << "k=" << k;
          } else {
            EXPECT_EQ(0, result);
            // A complete restore leaves the current position on the last text.
            EXPECT_EQ((State{.texts = all, .current = 3}), StateOf(list));
          }
          EXPECT_EQ(unowned + Owned(list), LiveAllocations()) << "k=" << k;
          list = ListWith(leftOver);
        },
        stock);
    // Three elements account for every failure, so reading the file must not take an allocation
    // that the sweep can fail.
    EXPECT_EQ(3 * AllocationsPerElement(stock), failures);
  }
}

// Storing needs no heap memory at all: the sweep finds no allocation to fail, and the one run
// writes the whole file and leaves no temporary file behind.
TEST_F(StorageSweep, StoreWritesEveryRecordWhateverAllocationFails) {
  const std::string path = PathOf("stored");
  const StringList list = ListWith({.texts = {"one", "", "three"}, .current = 2});
  const State before = StateOf(list);
  const std::int64_t baseline = LiveAllocations();
  ResultCode result = 0;
  const std::int64_t failures =
      SweepAllocationFailures([&] { result = list.store(path.c_str()); },
                              [&](std::int64_t k, bool) {
                                EXPECT_EQ(0, result) << "k=" << k;
                                EXPECT_EQ(before, StateOf(list)) << "k=" << k;
                                // The same bytes that the restore test reads, so the two tests
                                // together hold both directions to one format.
                                EXPECT_EQ(kRecords, ReadFile(path)) << "k=" << k;
                                EXPECT_EQ(1U, FilesInDirectory()) << "k=" << k;
                                EXPECT_EQ(baseline, LiveAllocations()) << "k=" << k;
                              });
  EXPECT_EQ(0, failures);
}

} // namespace
