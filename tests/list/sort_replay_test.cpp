// The replay of the partition steps on an array, on its own from a range's first partition:
// the arrangement and the current position of the steps themselves, on every input pattern and
// for every current position, working memory that cannot be allocated, a throwing comparison.
#include "alloc_failure.h"
#include "sort_model.h"
#include "sort_replay.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <stringlist/string_list.h>
#include <utility>
#include <vector>

using stringlist::CompareFunction;
using stringlist::ListNode;
namespace sorting = stringlist::sorting;

namespace {

using namespace sort_model;

// Elements owned by the test, linked as a range between two sentinels that stand for whatever
// lies outside it; the current position may be the sentinel before it.
class Range {
public:
  // The members must keep this order: nodes_ takes its size from texts_, which is already filled
  // by then. The nodes point into both members, so a Range has to stay where it was built.
  explicit Range(Texts texts) : texts_(std::move(texts)), nodes_(texts_.size() + 2) {
    const std::size_t size = texts_.size();
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      // Two texts make four nodes: 0 and 3 are the sentinels, 1 and 2 the elements, with text i -
      // 1 in node i.
      nodes_[i].prev = i == 0 ? nullptr : &nodes_[i - 1];
      nodes_[i].next = i + 1 == nodes_.size() ? nullptr : &nodes_[i + 1];
      // A length of -1 and a null text mark a sentinel, so InvariantsHold can tell if a step wrote
      // past either end.
      nodes_[i].len = i == 0 || i > size ? -1 : static_cast<std::int32_t>(texts_[i - 1].size());
      nodes_[i].str = i == 0 || i > size ? nullptr : texts_[i - 1].data();
    }
  }

  // Both ends are inclusive, so the range needs at least one text; with none, the first node would
  // lie behind the last.
  sorting::TextRange All() {
    return {&nodes_[1], &nodes_[texts_.size()], static_cast<std::int32_t>(texts_.size())};
  }
  // 0 is the sentinel before the range, 1..size its elements.
  ListNode *At(int position) { return &nodes_.at(static_cast<std::size_t>(position)); }
  // The inverse of At, valid only for a node of this Range because it subtracts addresses within
  // nodes_.
  int PositionOf(const ListNode *node) const { return static_cast<int>(node - nodes_.data()); }

  // Reads through the nodes rather than texts_, which keeps its original order while the nodes
  // exchange their pointers.
  Texts TextsNow() const {
    Texts now;
    for (std::size_t i = 1; i <= texts_.size(); ++i) {
      now.emplace_back(nodes_[i].str);
    }
    return now;
  }

  // Links as built, each text in exactly one element with its own length, sentinels untouched.
  ::testing::AssertionResult InvariantsHold() const {
    // Collects addresses, not contents, so that equal texts still count as separate: one held
    // twice and its twin lost would show.
    std::vector<const char *> buffers;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      const ListNode &node = nodes_[i];
      if (node.prev != (i == 0 ? nullptr : &nodes_[i - 1]) ||
          node.next != (i + 1 == nodes_.size() ? nullptr : &nodes_[i + 1])) {
        return ::testing::AssertionFailure() << "links changed at " << i;
      }
      if (i == 0 || i > texts_.size()) {
        if (node.str != nullptr || node.len != -1) {
          return ::testing::AssertionFailure() << "sentinel " << i << " touched";
        }
        continue;
      }
      // Catches an exchange that moved a text without its length.
      if (node.str == nullptr ||
          std::string(node.str).size() != static_cast<std::size_t>(node.len)) {
        return ::testing::AssertionFailure() << "element " << i << " has a wrong length";
      }
      buffers.push_back(node.str);
    }
    std::vector<const char *> owned;
    for (const std::string &text : texts_) {
      owned.push_back(text.data());
    }
    // The elements may hold the texts in any order, so both address lists are sorted before they
    // are compared.
    std::sort(buffers.begin(), buffers.end());
    std::sort(owned.begin(), owned.end());
    if (buffers != owned) {
      return ::testing::AssertionFailure() << "not every text in exactly one element";
    }
    return ::testing::AssertionSuccess();
  }

private:
  Texts texts_;
  std::vector<ListNode> nodes_;
};

// The steps replayed on `texts` from `current`.
Sorted Replay(const Texts &texts, int current, CompareFunction compare,
              const PartitionModel & /*model*/) {
  // Works on a copy of the texts, so each current position starts from the same arrangement.
  Range range(texts);
  ListNode *position = range.At(current);
  EXPECT_TRUE(sorting::ReplayPartitionSteps(compare, range.All(), position));
  EXPECT_TRUE(range.InvariantsHold());
  return {range.TextsNow(), range.PositionOf(position)};
}

class ReplayPattern : public PatternTest {};

TEST_P(ReplayPattern, SmallRangesEndAsTheStepsLeaveThemFromEveryCurrentPosition) {
  for (int size = 2; size <= 40; ++size) {
    ExpectSameAsModel(PatternTexts(size), EveryPosition(size), Compare(), Replay);
  }
}

TEST_P(ReplayPattern, LongRangesEndAsTheStepsLeaveThemFromSampledCurrentPositions) {
  for (const int size : {1000, 2731}) {
    // Seeding with the size makes the sampled positions the same on every run.
    std::mt19937 random(static_cast<unsigned>(size));
    std::vector<int> currents{0, 1, 2, size / 2, size - 1, size};
    for (int i = 0; i < 4; ++i) {
      currents.push_back(std::uniform_int_distribution<int>(1, size)(random));
    }
    ExpectSameAsModel(PatternTexts(size, 7), currents, Compare(), Replay);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPattern, ReplayPattern, EveryComparisonAndPattern(),
                         NameOfParameters);

TEST(Replay, RandomRangesOfFewTextsEndAsTheStepsLeaveThem) {
  std::mt19937 random(20261222);
  const Texts alphabet{"a", "b", "B", "ab", "Ab", "ba", "\x80", "\xff", "b\x80"};
  for (const NamedCompare &comparison : kComparisons) {
    for (int round = 0; round < 1500; ++round) {
      // The first 1000 rounds stay at 14 texts or fewer, the other 500 go up to 300. The minimum
      // is two.
      const int size = std::uniform_int_distribution<int>(2, round < 1000 ? 14 : 300)(random);
      Texts texts;
      for (int i = 0; i < size; ++i) {
        // The upper bound is the last index of the nine texts in the alphabet and must change with
        // it.
        texts.push_back(alphabet[std::uniform_int_distribution<std::size_t>(0, 8)(random)]);
      }
      const int current = std::uniform_int_distribution<int>(0, size)(random);
      ExpectSameAsModel(texts, {current}, comparison.compare, Replay);
    }
  }
}

TEST(Replay, WorkingMemoryThatCannotBeAllocatedChangesNothing) {
  const Texts texts = TextsFor(KeysOf(Pattern::kOrganPipe, 200), std::strcmp);
  PartitionModel model(texts, std::strcmp);
  model.Sort();
  // Taken once the texts and the model exist, so their memory is not mistaken for a leak at the
  // end.
  const std::int64_t baseline = LiveAllocations();
  std::int64_t failures = 0;
  // Fails the k-th allocation of each run until a run needs fewer than k. If the replay made two,
  // k = 1 and 2 would fail and k = 3 would finish and leave the loop.
  for (std::int64_t k = 1;; ++k) {
    Range range(texts);
    ListNode *current = range.At(150);
    const std::int64_t before = LiveAllocations();
    bool replayed = false;
    bool triggered = false;
    {
      // Lives only around the replay, since the range and the checks allocate too. Triggered has
      // to be read before the scope ends.
      FailAllocation failure(k);
      replayed = sorting::ReplayPartitionSteps(std::strcmp, range.All(), current);
      triggered = failure.Triggered();
    }
    EXPECT_EQ(before, LiveAllocations()) << "k=" << k;
    EXPECT_TRUE(range.InvariantsHold()) << "k=" << k;
    // The replay reports a failed allocation by returning false, and returns true in the run where
    // none failed.
    EXPECT_EQ(!triggered, replayed) << "k=" << k;
    if (triggered) {
      ++failures;
      EXPECT_EQ(texts, range.TextsNow()) << "k=" << k;
      EXPECT_EQ(150, range.PositionOf(current)) << "k=" << k;
      continue;
    }
    EXPECT_EQ(model.texts(), range.TextsNow());
    EXPECT_EQ(model.FinalPositionOf(150), range.PositionOf(current));
    break;
  }
  // Without at least one failed allocation, the checks for an unchanged range would never have
  // run.
  EXPECT_LE(1, failures);
  EXPECT_EQ(baseline, LiveAllocations());
}

TEST(Replay, ThrowingComparisonLeavesTheRangeAsItWas) {
  const Texts texts = TextsFor(KeysOf(Pattern::kSortedPlusOne, 500), std::strcmp);
  // Each count must be lower than the comparisons a full replay of these 500 texts makes, or
  // nothing would be thrown. Zero throws at the very first one.
  for (const int allowed : {0, 1, 10, 600, 3000}) {
    Range range(texts);
    ListNode *current = range.At(17);
    const std::int64_t baseline = LiveAllocations();
    comparisonsBeforeThrow = allowed;
    EXPECT_THROW(sorting::ReplayPartitionSteps(CompareThenThrow, range.All(), current), int)
        << allowed << " comparisons allowed";
    EXPECT_TRUE(range.InvariantsHold());
    // Stricter than for the list's qsort, which may leave the texts rearranged after a throw: here
    // even the order must be the original one, however many comparisons came before.
    EXPECT_EQ(texts, range.TextsNow());
    EXPECT_EQ(17, range.PositionOf(current));
    EXPECT_EQ(baseline, LiveAllocations());
  }
}

} // namespace
