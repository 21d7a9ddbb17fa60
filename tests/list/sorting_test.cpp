// Sorting: the order and current position the partition steps give, bounded depth, failures.
#include "alloc_failure.h"
#include "invariants.h"
#include "list_helpers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <gtest/gtest.h>
#include <pthread.h>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

// Orders by the first byte only (unsigned, an empty text first), so that texts with equal keys
// stay distinguishable and the final arrangement shows every exchange the sort made.
int CompareFirstByte(const char *a, const char *b) {
  return static_cast<unsigned char>(a[0]) - static_cast<unsigned char>(b[0]);
}

// The partition steps written out plainly over a vector: positions 1..n are the elements, 0 and
// n + 1 stand for the base element, and a current position of 0 is the base element. Both parts
// recurse, the right one first, exactly as the steps say; `at` stops a cursor that leaves the list.
class PartitionModel {
public:
  PartitionModel(Texts texts, int current, CompareFunction compare)
      : texts_(std::move(texts)), current_(current), compare_(compare) {}

  void Sort() {
    if (texts_.size() >= 2) {
      SortRange(1, static_cast<int>(texts_.size()));
    }
  }

  const Texts &texts() const { return texts_; }
  int current() const { return current_; }
  int calls() const { return calls_; }

private:
  const char *Text(int position) const { return texts_.at(position - 1).c_str(); }

  void Exchange(int left, int right) {
    std::swap(texts_.at(left - 1), texts_.at(right - 1));
    if (current_ == left) {
      current_ = right;
    } else if (current_ == right) {
      current_ = left;
    }
  }

  void SortRange(int first, int last) {
    ++calls_;
    const std::string pivot = Text(first);
    int left = first - 1;
    int right = last + 1;
    bool apart = true;
    bool rightPart = false;
    bool leftPart = true;
    for (;;) {
      do {
        --right;
        if (right == left) {
          apart = false;
        }
        if (right + 1 == last - 1) {
          rightPart = true;
        }
        if (right == first) {
          leftPart = false;
        }
      } while (compare_(Text(right), pivot.c_str()) > 0);
      do {
        ++left;
        if (left == right) {
          apart = false;
        }
      } while (compare_(Text(left), pivot.c_str()) < 0);
      if (!apart) {
        break;
      }
      Exchange(left, right);
    }
    if (rightPart) {
      SortRange(right + 1, last);
    }
    if (leftPart) {
      SortRange(first, right);
    }
  }

  Texts texts_;
  int current_;
  CompareFunction compare_;
  int calls_ = 0;
};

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

// Sorts `texts` with the current position at `current` both ways and compares the outcomes;
// where no shortcut applies, the list must also copy exactly one pivot per partition.
void ExpectSameAsModel(const Texts &texts, int current, CompareFunction compare) {
  SCOPED_TRACE(::testing::Message() << texts.size() << " texts, current " << current);
  PartitionModel model(texts, current, compare);
  model.Sort();
  StringList list = ListAt(texts, current);
  const std::int64_t allocationsBefore = TotalAllocations();
  EXPECT_EQ(texts.empty() ? -1 : 0, list.qsort(compare));
  const std::int64_t pivots = TotalAllocations() - allocationsBefore;
  EXPECT_TRUE(CheckInvariants(list));
  EXPECT_EQ(model.texts(), TextsOf(list));
  EXPECT_EQ(model.current(), list.GetCurIndex());
  if (!StrictlyMonotonic(texts, compare)) {
    EXPECT_EQ(model.calls(), pivots);
  }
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
    ExpectSameAsModel(texts, current, std::strcmp);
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
    ExpectSameAsModel(texts, current, CompareFirstByte);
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
      ExpectSameAsModel(texts, current, std::strcmp);
    }
    std::reverse(texts.begin(), texts.end());
    for (int current = 0; current <= size; ++current) {
      ExpectSameAsModel(texts, current, std::strcmp);
    }
  }
  Texts longTexts = Numbered(1500);
  for (const int current : {0, 1, 2, 749, 750, 1499, 1500}) {
    ExpectSameAsModel(longTexts, current, std::strcmp);
  }
  std::reverse(longTexts.begin(), longTexts.end());
  for (const int current : {0, 1, 2, 749, 750, 1499, 1500}) {
    ExpectSameAsModel(longTexts, current, std::strcmp);
  }
}

TEST(Sorting, NearlyMonotonicListsMatchThePartitionSteps) {
  const std::vector<Texts> cases{{"a", "b", "c", "c"}, {"a", "a", "b", "c"}, {"a", "b", "b", "c"},
                                 {"d", "c", "c", "a"}, {"d", "d", "c", "a"}, {"d", "c", "a", "a"},
                                 {"a", "b", "d", "c"}, {"b", "a", "c", "d"}, {"d", "c", "a", "b"},
                                 {"c", "d", "b", "a"}, {"a", "c", "b"},      {"b", "a", "b"}};
  for (const Texts &texts : cases) {
    for (int current = 0; current <= static_cast<int>(texts.size()); ++current) {
      ExpectSameAsModel(texts, current, std::strcmp);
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

TEST(Sorting, PivotAllocationFailureThrowsAndKeepsTheListConsistent) {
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
  // so the partition steps nest as deep as the list is long (and take quadratic time).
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

} // namespace
