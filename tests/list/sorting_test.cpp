// Sorting: the order and current position the partition steps give, bounded depth, failures.
#include "alloc_failure.h"
#include "invariants.h"
#include "list_helpers.h"
#include "sort_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <gtest/gtest.h>
#include <pthread.h>
#include <random>
#include <string>
#include <string_view>
#include <stringlist/string_list.h>
#include <utility>
#include <vector>

using stringlist::CompareFunction;
using stringlist::ErrorCode;
using stringlist::ResultCode;
using stringlist::StringList;

namespace {

using namespace sort_model;

bool StrictlyMonotonic(const Texts &texts, CompareFunction compare) {
  if (texts.size() < 2) {
    return true;
  }
  bool ascending = true;
  bool descending = true;
  for (std::size_t i = 1; i < texts.size(); ++i) {
    const int order = compare(texts[i - 1].c_str(), texts[i].c_str());
    ascending = ascending && order < 0;
    descending = descending && order > 0;
  }
  return ascending || descending;
}

// The longest allocation a list of `texts` can ask for as a pivot.
std::size_t LongestPivot(const Texts &texts) {
  std::size_t longest = 0;
  for (const std::string &text : texts) {
    longest = std::max(longest, text.size() + 1);
  }
  return longest;
}

// The list's qsort of `texts` from `current`. When it allocated nothing larger than a pivot,
// it must also have copied exactly one pivot per partition of the steps (but where a shortcut
// applies).
Sorted Qsort(const Texts &texts, int current, CompareFunction compare,
             const PartitionModel &model) {
  StringList list = ListAt(texts, current);
  const std::int64_t allocationsBefore = TotalAllocations();
  ResetLargestAllocation();
  EXPECT_EQ(texts.empty() ? -1 : 0, list.qsort(compare));
  const std::int64_t allocations = TotalAllocations() - allocationsBefore;
  EXPECT_TRUE(CheckInvariants(list));
  if (!StrictlyMonotonic(texts, compare) && LargestAllocation() <= LongestPivot(texts)) {
    EXPECT_EQ(model.calls(), allocations);
  }
  return {TextsOf(list), list.GetCurIndex()};
}

// Between 0 and maxSize texts, each drawn from `alphabet`.
Texts RandomTexts(std::mt19937 &random, const Texts &alphabet, int maxSize) {
  const int size = std::uniform_int_distribution<int>(0, maxSize)(random);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  Texts texts;
  for (int i = 0; i < size; ++i) {
    texts.push_back(alphabet[pick(random)]);
  }
  return texts;
}

TEST(Sorting, EmptyListGivesMinusOneAndStaysEmpty) {
  StringList list;
  EXPECT_EQ(-1, list.qsort(std::strcmp));
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ(0, list.NumOfElements());
}

TEST(Sorting, OneElementChangesNothingAndCopiesNoPivot) {
  for (const int current : {0, 1}) {
    StringList list = ListAt({"only"}, current);
    const std::int64_t before = TotalAllocations();
    EXPECT_EQ(0, list.qsort(std::strcmp));
    EXPECT_EQ(before, TotalAllocations());
    EXPECT_TRUE(CheckInvariants(list));
    EXPECT_EQ((Texts{"only"}), TextsOf(list));
    EXPECT_EQ(current, list.GetCurIndex());
  }
}

TEST(Sorting, TwoDescendingAreExchangedWithTheCurrentText) {
  // [B] <-> b <-> a <-> [B]  becomes  [B] <-> a <-> b <-> [B]
  for (const auto &[before, after] : {std::pair{0, 0}, {1, 2}, {2, 1}}) {
    StringList list = ListAt({"b", "a"}, before);
    EXPECT_EQ(0, list.qsort(std::strcmp));
    EXPECT_TRUE(CheckInvariants(list));
    EXPECT_EQ((Texts{"a", "b"}), TextsOf(list));
    EXPECT_EQ(after, list.GetCurIndex()) << "current was " << before;
  }
}

TEST(Sorting, EqualTextsMoveTheCurrentPositionAsThePartitionDoes) {
  struct Case {
    int size;
    int before;
    int after;
  };
  for (const Case &c : {Case{2, 1, 2}, Case{2, 2, 1}, Case{2, 0, 0}, Case{3, 1, 3}, Case{3, 2, 1},
                        Case{3, 3, 2}, Case{3, 0, 0}}) {
    const Texts same(static_cast<std::size_t>(c.size), "same");
    StringList list = ListAt(same, c.before);
    EXPECT_EQ(0, list.qsort(std::strcmp));
    EXPECT_TRUE(CheckInvariants(list));
    EXPECT_EQ(same, TextsOf(list));
    EXPECT_EQ(c.after, list.GetCurIndex()) << c.size << " equal texts, current was " << c.before;
  }
}

TEST(Sorting, StrcmpOrdersUnsignedBytesWithEmptyFirstAndPrefixesBefore) {
  StringList list = ListOf({"b", "\x80", "ab", "a", "", "\xff", "B", "a\x80", "a\x7f"});
  EXPECT_EQ(0, list.qsort(std::strcmp));
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ((Texts{"", "B", "a", "ab", "a\x7f", "a\x80", "b", "\x80", "\xff"}), TextsOf(list));
}

TEST(Sorting, RandomListsWithDuplicatesMatchThePartitionSteps) {
  std::mt19937 random(20261222);
  const Texts alphabet{"", "a", "b", "ab", "ba", "\x80", "\xff"};
  for (int round = 0; round < 3000; ++round) {
    const Texts texts = RandomTexts(random, alphabet, round < 2000 ? 12 : 200);
    const int current =
        std::uniform_int_distribution<int>(0, static_cast<int>(texts.size()))(random);
    ExpectSameAsModel(texts, {current}, std::strcmp, Qsort);
  }
}

TEST(Sorting, EqualKeysEndWhereThePartitionStepsPutThem) {
  // Distinct texts with few distinct keys: every exchange shows in the final arrangement.
  std::mt19937 random(4);
  const Texts keys{"a", "b", "c", "\x90"};
  for (int round = 0; round < 2000; ++round) {
    Texts texts = RandomTexts(random, keys, round < 1500 ? 12 : 150);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      texts[i] += std::to_string(i);
    }
    const int current =
        std::uniform_int_distribution<int>(0, static_cast<int>(texts.size()))(random);
    ExpectSameAsModel(texts, {current}, CompareFirstByte, Qsort);
  }
}

Texts Numbered(int size) {
  Texts texts;
  char text[16];
  for (int i = 0; i < size; ++i) {
    std::snprintf(text, sizeof text, "%07d", i);
    texts.emplace_back(text);
  }
  return texts;
}

TEST(Sorting, StrictlyAscendingAndDescendingMatchThePartitionSteps) {
  for (int size = 2; size <= 40; ++size) {
    Texts texts = Numbered(size);
    for (int current = 0; current <= size; ++current) {
      ExpectSameAsModel(texts, {current}, std::strcmp, Qsort);
    }
    std::reverse(texts.begin(), texts.end());
    for (int current = 0; current <= size; ++current) {
      ExpectSameAsModel(texts, {current}, std::strcmp, Qsort);
    }
  }
  Texts longTexts = Numbered(1500);
  for (const int current : {0, 1, 2, 749, 750, 1499, 1500}) {
    ExpectSameAsModel(longTexts, {current}, std::strcmp, Qsort);
  }
  std::reverse(longTexts.begin(), longTexts.end());
  for (const int current : {0, 1, 2, 749, 750, 1499, 1500}) {
    ExpectSameAsModel(longTexts, {current}, std::strcmp, Qsort);
  }
}

TEST(Sorting, NearlyMonotonicListsMatchThePartitionSteps) {
  const std::vector<Texts> cases{{"a", "b", "c", "c"}, {"a", "a", "b", "c"}, {"a", "b", "b", "c"},
                                 {"d", "c", "c", "a"}, {"d", "d", "c", "a"}, {"d", "c", "a", "a"},
                                 {"a", "b", "d", "c"}, {"b", "a", "c", "d"}, {"d", "c", "a", "b"},
                                 {"c", "d", "b", "a"}, {"a", "c", "b"},      {"b", "a", "b"}};
  for (const Texts &texts : cases) {
    for (int current = 0; current <= static_cast<int>(texts.size()); ++current) {
      ExpectSameAsModel(texts, {current}, std::strcmp, Qsort);
    }
  }
}

// Allocations alive when the sort began; no comparison may see more than one more, the pivot.
std::int64_t liveBeforeSort = 0;
std::int64_t comparisonsWithSeveralPivots = 0;

int CompareCountingPivots(const char *a, const char *b) {
  if (LiveAllocations() - liveBeforeSort > 1) {
    ++comparisonsWithSeveralPivots;
  }
  return std::strcmp(a, b);
}

TEST(Sorting, OnlyOnePivotExistsAtAnyMomentAndNoneAfterwards) {
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    Texts texts = RandomTexts(random, {"a", "b", "c", "d", ""}, 300);
    texts.insert(texts.end(), {"m", "m"}); // never already in order
    StringList list = ListOf(texts);
    liveBeforeSort = LiveAllocations();
    comparisonsWithSeveralPivots = 0;
    EXPECT_EQ(0, list.qsort(CompareCountingPivots));
    EXPECT_EQ(0, comparisonsWithSeveralPivots);
    EXPECT_EQ(liveBeforeSort, LiveAllocations());
    EXPECT_TRUE(CheckInvariants(list));
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, TextsOf(list));
  }
}

TEST(Sorting, PivotAllocationFailureThrowsAndKeepsTheListsInvariants) {
  const Texts texts{"d", "a", "c", "a", "e", "b", "d", "", "c", "b", "a", "e"};
  Texts sorted = texts;
  std::sort(sorted.begin(), sorted.end());
  const std::int64_t baseline = LiveAllocations();
  for (std::int64_t k = 1;; ++k) {
    StringList list = ListAt(texts, 5);
    const std::int64_t filled = LiveAllocations();
    ErrorCode thrown = 0;
    bool triggered = false;
    {
      FailAllocation failure(k);
      try {
        EXPECT_EQ(0, list.qsort(std::strcmp));
      } catch (const ErrorCode code) {
        thrown = code;
      }
      triggered = failure.Triggered();
    }
    // Messages, not a trace scope: gtest keeps the memory of a trace stack, which the count sees.
    EXPECT_EQ(filled, LiveAllocations()) << "a pivot was left behind, pivot " << k << " failing";
    EXPECT_EQ(triggered ? -1 : 0, thrown) << "pivot " << k << " failing";
    EXPECT_TRUE(CheckInvariants(list)) << "pivot " << k << " failing";
    EXPECT_STREQ(texts[4].c_str(), list.Current()) << "current lost its text, pivot " << k;
    Texts held = TextsOf(list);
    std::sort(held.begin(), held.end());
    EXPECT_EQ(sorted, held) << "each text in exactly one element, pivot " << k << " failing";
    if (!triggered) {
      EXPECT_EQ(sorted, TextsOf(list));
      EXPECT_GT(k, 2);
      break;
    }
  }
  EXPECT_EQ(baseline, LiveAllocations());
}

// Runs `work` on a thread whose stack is far too small for a recursion as deep as the list is long
// (128 KiB), so that an unbounded recursion fails here as a crash.
template <typename Work> void RunOnSmallStack(Work work) {
  struct Job {
    Work &work;
    std::exception_ptr failure;
  } job{work, nullptr};
  pthread_attr_t attributes;
  ASSERT_EQ(0, pthread_attr_init(&attributes));
  ASSERT_EQ(0, pthread_attr_setstacksize(&attributes, std::size_t{128} * 1024));
  pthread_t thread{};
  const auto run = [](void *argument) -> void * {
    auto &running = *static_cast<Job *>(argument);
    try {
      running.work();
    } catch (...) {
      running.failure = std::current_exception();
    }
    return nullptr;
  };
  ASSERT_EQ(0, pthread_create(&thread, &attributes, run, &job));
  ASSERT_EQ(0, pthread_join(thread, nullptr));
  pthread_attr_destroy(&attributes);
  if (job.failure) {
    std::rethrow_exception(job.failure);
  }
}

TEST(Sorting, MillionAscendingOrDescendingTextsSortOnASmallStack) {
  const Texts ascending = Numbered(1000000);
  StringList list = ListAt(ascending, 123456);
  ResultCode result = -9;
  RunOnSmallStack([&] { result = list.qsort(std::strcmp); });
  EXPECT_EQ(0, result);
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ(ascending, TextsOf(list));
  EXPECT_EQ(123456, list.GetCurIndex());

  Texts descending(ascending.rbegin(), ascending.rend());
  list = ListAt(descending, 1);
  RunOnSmallStack([&] { result = list.qsort(std::strcmp); });
  EXPECT_EQ(0, result);
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ(ascending, TextsOf(list));
  EXPECT_EQ(1000000, list.GetCurIndex()) << "the current text was the largest";
}

TEST(Sorting, PartitionsSplittingOffOneElementSortOnASmallStack) {
  // Ascending with the smallest text moved to the end: each partition splits off one element,
  // so the partition steps nest as deep as the list is long.
  const Texts sorted = Numbered(8000);
  Texts rotated = sorted;
  std::rotate(rotated.begin(), rotated.begin() + 1, rotated.end());
  StringList list = ListAt(rotated, 1);
  ResultCode result = -9;
  RunOnSmallStack([&] { result = list.qsort(std::strcmp); });
  EXPECT_EQ(0, result);
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ(sorted, TextsOf(list));
  EXPECT_STREQ(rotated[0].c_str(), list.Current());
}

TEST(Sorting, PatternsThatSplitBadlySortOnASmallStack) {
  // Each splits off a few texts at a time, in the walking partitions and in the replay alike:
  // recursing into the larger part, either would nest about as deep as the list is long.
  for (const Pattern pattern : {Pattern::kDescendingTwice, Pattern::kOrganPipe,
                                Pattern::kSortedTwice, Pattern::kSawtooth}) {
    const Texts texts = TextsFor(KeysOf(pattern, 20000), std::strcmp);
    StringList list = ListAt(texts, 777);
    ResultCode result = -9;
    RunOnSmallStack([&] { result = list.qsort(std::strcmp); });
    EXPECT_EQ(0, result) << NameOf(pattern);
    EXPECT_TRUE(CheckInvariants(list)) << NameOf(pattern);
    Texts sorted = texts;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, TextsOf(list)) << NameOf(pattern);
    EXPECT_STREQ(texts[776].c_str(), list.Current()) << NameOf(pattern);
  }
}

// The first allocation whose failure the sort survives without throwing: working memory (the
// merge's or the replay's), every other allocation being a pivot; the plain steps then go on to
// the end.
// `sort(k)` sorts with the k-th allocation failing and tells whether that allocation was made.
template <typename Sort> std::int64_t FirstFailureSurvived(Sort sort) {
  for (std::int64_t k = 1; k < 1000; ++k) {
    try {
      if (sort(k)) {
        return k;
      }
    } catch (const ErrorCode) {
    }
  }
  ADD_FAILURE() << "no allocation failure that the sort survives";
  return 0;
}

TEST(Sorting, PlainStepsWithoutMemoryForTheReplayKeepTheDepthBoundedOnASmallStack) {
  // Descending with every text twice: each partition splits off the two largest texts, so
  // recursing into the larger part would nest as deep as half the list.
  const Texts texts = TextsFor(KeysOf(Pattern::kDescendingTwice, 6000), std::strcmp);
  PartitionModel model(texts, std::strcmp);
  model.Sort();
  StringList list;
  std::int64_t allocations = 0;
  FirstFailureSurvived([&](std::int64_t failing) {
    list = ListAt(texts, 2);
    bool survived = false;
    RunOnSmallStack([&] {
      const std::int64_t before = TotalAllocations();
      FailAllocation failure(failing);
      EXPECT_EQ(0, list.qsort(std::strcmp));
      survived = failure.Triggered();
      allocations = TotalAllocations() - before;
    });
    return survived;
  });
  EXPECT_EQ(model.calls() + 1, allocations)
      << "after the working memory failed, every partition was the plain steps' own, each with "
         "its pivot";
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ(model.texts(), TextsOf(list));
  EXPECT_EQ(model.FinalPositionOf(2), list.GetCurIndex());
}

TEST(Sorting, WithoutMemoryForTheReplayThePlainStepsGiveTheSameOutcome) {
  for (const NamedCompare &comparison : kComparisons) {
    for (const Pattern pattern : {Pattern::kSortedPlusOne, Pattern::kDescendingTwice}) {
      SCOPED_TRACE(::testing::Message() << comparison.name << " " << NameOf(pattern));
      const Texts texts = TextsFor(KeysOf(pattern, 700), comparison.compare);
      PartitionModel model(texts, comparison.compare);
      model.Sort();
      StringList list;
      FirstFailureSurvived([&](std::int64_t failing) {
        list = ListAt(texts, 350);
        FailAllocation failure(failing);
        EXPECT_EQ(0, list.qsort(comparison.compare));
        return failure.Triggered();
      });
      EXPECT_TRUE(CheckInvariants(list));
      EXPECT_EQ(model.texts(), TextsOf(list));
      EXPECT_EQ(model.FinalPositionOf(350), list.GetCurIndex());
    }
  }
}

class SortingPattern : public PatternTest {};

TEST_P(SortingPattern, ShortListsEndAsTheStepsLeaveThemFromEveryCurrentPosition) {
  for (int size = 1; size <= 40; ++size) {
    ExpectSameAsModel(PatternTexts(size, 3), EveryPosition(size), Compare(), Qsort);
  }
}

TEST_P(SortingPattern, LongListsEndAsTheStepsLeaveThemFromSampledCurrentPositions) {
  for (const int size : {300, 1000, 4000}) {
    std::mt19937 random(static_cast<unsigned>(size));
    std::vector<int> currents{0, 1, size / 2, size};
    for (int i = 0; i < 3; ++i) {
      currents.push_back(std::uniform_int_distribution<int>(1, size)(random));
    }
    ExpectSameAsModel(PatternTexts(size, 3), currents, Compare(), Qsort);
  }
}

long long comparisonsMade = 0;
CompareFunction countedCompare = nullptr;

int CountingCompare(const char *a, const char *b) {
  ++comparisonsMade;
  return countedCompare(a, b);
}

TEST_P(SortingPattern, ComparisonsStayWithinNLog2SquaredN) {
  // The partition steps alone make about n^2 / 2 comparisons on several of these patterns,
  // 75 times the bound at this size.
  constexpr int kSize = 30000;
  StringList list = ListOf(PatternTexts(kSize, 3));
  comparisonsMade = 0;
  countedCompare = Compare();
  EXPECT_EQ(0, list.qsort(CountingCompare));
  const double log2Size = std::log2(static_cast<double>(kSize));
  EXPECT_GE(kSize * log2Size * log2Size, static_cast<double>(comparisonsMade));
  EXPECT_TRUE(CheckInvariants(list));
  // The list's texts are its elements' own zero-terminated buffers.
  EXPECT_TRUE(
      std::is_sorted(list.begin(), list.end(), [this](std::string_view a, std::string_view b) {
        return Compare()(a.data(), b.data()) < 0;
      }));
}

INSTANTIATE_TEST_SUITE_P(EveryPattern, SortingPattern, EveryComparisonAndPattern(),
                         NameOfParameters);

TEST(Sorting, ThrowingComparisonKeepsTheListsInvariantsWithNothingAllocated) {
  // Sorted plus one: the plain steps first, then the replay; the throw comes in either, up to
  // the sort's last comparison.
  const Texts texts = TextsFor(KeysOf(Pattern::kSortedPlusOne, 2000), std::strcmp);
  Texts sorted = texts;
  std::sort(sorted.begin(), sorted.end());
  StringList counted = ListOf(texts);
  comparisonsMade = 0;
  countedCompare = std::strcmp;
  counted.qsort(CountingCompare);
  const auto total = static_cast<int>(comparisonsMade);
  for (const int allowed : {0, 1, 5, total / 20, total / 2, total - 1}) {
    StringList list = ListAt(texts, 1999);
    const std::int64_t filled = LiveAllocations();
    comparisonsBeforeThrow = allowed;
    EXPECT_THROW(list.qsort(CompareThenThrow), int) << allowed << " comparisons allowed";
    EXPECT_EQ(filled, LiveAllocations()) << allowed << " comparisons allowed";
    EXPECT_TRUE(CheckInvariants(list));
    EXPECT_STREQ(texts[1998].c_str(), list.Current()) << allowed << " comparisons allowed";
    Texts held = TextsOf(list);
    std::sort(held.begin(), held.end());
    EXPECT_EQ(sorted, held) << "each text in exactly one element";
  }
}

} // namespace

namespace {

// Numbered words, distinct and in ascending order whatever the case of their letters.
Texts Words(int size) {
  Texts texts;
  char text[24];
  for (int i = 0; i < size; ++i) {
    std::snprintf(text, sizeof text, "w%06dx", i);
    texts.emplace_back(text);
  }
  return texts;
}

TEST(Sorting, OnePairOfEqualTextsThatDifferEndsWhereThePartitionStepsPutIt) {
  // Among thousands of distinct texts, two that compare equal but differ in case: wherever
  // they stand, the steps alone decide their order and the current position's place.
  constexpr int kSize = 3000;
  struct Case {
    const char *order;
    int equal;  // the index of the text that gets a twin
    int twinAt; // where the twin replaces a text
  };
  for (const Case &c :
       {Case{"ascending", 10, 11}, Case{"ascending", 5, 2900}, Case{"descending", 1500, 1501},
        Case{"descending", 0, kSize - 1}, Case{"random", 700, 2100}, Case{"random", 2999, 0}}) {
    Texts texts = Words(kSize);
    std::string twin = texts[static_cast<std::size_t>(c.equal)];
    twin[0] = 'W';
    texts[static_cast<std::size_t>(c.twinAt)] = twin;
    if (std::string_view(c.order) == "descending") {
      std::reverse(texts.begin(), texts.end());
    } else if (std::string_view(c.order) == "random") {
      std::mt19937 random(static_cast<unsigned>(c.equal));
      std::shuffle(texts.begin(), texts.end(), random);
    }
    const auto at = [&texts](const std::string &text) {
      return static_cast<int>(std::find(texts.begin(), texts.end(), text) - texts.begin()) + 1;
    };
    SCOPED_TRACE(::testing::Message() << c.order << ", twin of " << c.equal);
    ExpectSameAsModel(texts, {0, at(twin), at(twin.replace(0, 1, "w")), 1, kSize},
                      CompareIgnoringCase, Qsort);
  }
}

TEST(Sorting, ComparisonsAreAboutNLog2NOnRandomTextsAndLinearOnTextsNearlyInOrder) {
  // What the merge of runs costs: at most 1.1 n log2 n comparisons on random texts, a few per
  // text where the texts are in order (or in reverse order) but for a few, and the unsorted
  // part's n log2 n beside a sorted half.
  constexpr int kSize = 100000;
  const double n = kSize;
  const double nLog2N = n * std::log2(n);
  struct Case {
    Pattern pattern;
    double most;
  };
  for (const Case &c :
       {Case{Pattern::kRandom, 1.1 * nLog2N}, Case{Pattern::kSortedPlusOne, 1.1 * n},
        Case{Pattern::kSortedOneMoved, 1.1 * n}, Case{Pattern::kSortedTwice, 1.1 * n},
        Case{Pattern::kAllEqual, 1.1 * n}, Case{Pattern::kOrganPipe, 2.1 * n},
        Case{Pattern::kDescendingTwice, 1.1 * n}, Case{Pattern::kSawtooth, 4.1 * n},
        Case{Pattern::kRandomSortedHalf, 2 * n + 1.1 * (n / 2) * std::log2(n / 2)}}) {
    StringList list = ListOf(TextsFor(KeysOf(c.pattern, kSize, 2), std::strcmp));
    comparisonsMade = 0;
    countedCompare = std::strcmp;
    EXPECT_EQ(0, list.qsort(CountingCompare));
    EXPECT_GE(c.most, static_cast<double>(comparisonsMade)) << NameOf(c.pattern);
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end())) << NameOf(c.pattern);
  }
}

} // namespace
