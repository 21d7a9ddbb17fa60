// The sort on the input orders that make quicksorts slow, at 10^5 and 10^6 texts, with the
// comparisons of one more sort beside the times; beside it, std::list<std::string>::sort of the
// same texts in the same orders, and std::sort of them in a vector.
#include "bench_support.h"
#include "measured.h"
#include "sort_timing.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <stringlist/string_list.h>
#include <vector>

using stringlist::StringList;

namespace {

enum class Order {
  kRandom,
  kSortedPlusOne,   // ascending without one text, which follows at the end
  kSortedOneMoved,  // ascending with one text taken out and put back elsewhere
  kSortedTwice,     // ascending with every text twice
  kFewDistinct,     // random among 16 texts
  kAllEqual,        //
  kOrganPipe,       // ascending to the middle, then the same texts descending
  kSawtooth,        // the same ascending run eight times
  kDescendingTwice, // descending with every text twice
  kRandomSortedHalf // an ascending half of random texts, then random texts
};

// One set of distinct texts in ascending order per size; each order is a sequence of indexes
// into it, so that every order sorts the same kind of texts and the sets stay small.
const std::vector<std::string> &SortedTexts(std::size_t count) {
  static std::map<std::size_t, std::vector<std::string>> made;
  std::vector<std::string> &texts = made[count];
  if (texts.empty()) {
    texts = bench::RandomTexts(count, 5);
    std::sort(texts.begin(), texts.end());
  }
  return texts;
}

std::vector<std::uint32_t> IndexesOf(Order order, std::size_t count) {
  std::mt19937 random(6);
  const auto anyIndex = [&] {
    return std::uniform_int_distribution<std::uint32_t>(0, static_cast<std::uint32_t>(count - 1))(
        random);
  };
  std::vector<std::uint32_t> indexes(count);
  std::iota(indexes.begin(), indexes.end(), 0U);
  const auto each = [&](auto indexAt) {
    for (std::size_t i = 0; i < count; ++i) {
      indexes[i] = static_cast<std::uint32_t>(indexAt(i));
    }
  };
  switch (order) {
  case Order::kRandom:
    std::shuffle(indexes.begin(), indexes.end(), random);
    break;
  case Order::kSortedPlusOne: {
    const auto moved = indexes.begin() + anyIndex();
    std::rotate(moved, moved + 1, indexes.end());
    break;
  }
  case Order::kSortedOneMoved: {
    const auto third = static_cast<std::ptrdiff_t>(count / 3);
    std::rotate(indexes.begin() + third, indexes.begin() + third + 1, indexes.begin() + 2 * third);
    break;
  }
  case Order::kSortedTwice:
    each([](std::size_t i) { return i / 2; });
    break;
  case Order::kFewDistinct:
    each([&](std::size_t) { return anyIndex() / (count / 16) * (count / 16); });
    break;
  case Order::kAllEqual:
    each([](std::size_t) { return 0; });
    break;
  case Order::kOrganPipe:
    each([count](std::size_t i) { return std::min(i, count - 1 - i); });
    break;
  case Order::kSawtooth:
    each([count](std::size_t i) { return i % (count / 8); });
    break;
  case Order::kDescendingTwice:
    each([count](std::size_t i) { return (count - 1 - i) / 2; });
    break;
  case Order::kRandomSortedHalf:
    each([&](std::size_t) { return anyIndex(); });
    std::sort(indexes.begin(), indexes.begin() + static_cast<std::ptrdiff_t>(count / 2));
    break;
  }
  return indexes;
}

constexpr std::size_t kSizes[] = {100000, 1000000};

// Every text is made before the first benchmark runs, so that the texts lie below the heap
// that the lists use and no list's layout depends on which benchmark happened to make them.
[[maybe_unused]] const bool kTextsMade = [] {
  for (const std::size_t count : kSizes) {
    SortedTexts(count);
    SortedTexts(count / 2);
  }
  return true;
}();

void Sort(benchmark::State &state, Order order) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const std::vector<std::string> &texts = SortedTexts(count);
  StringList unsorted;
  for (const std::uint32_t index : IndexesOf(order, count)) {
    unsorted.AddToTail(texts[index].c_str());
  }
  bench::TimeSorts(state, unsorted);
}

// Orders as strcmp with ASCII letters folded to lower case.
int CompareIgnoringCase(const char *a, const char *b) {
  const auto fold = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte;
  };
  for (;; ++a, ++b) {
    const int difference = fold(*a) - fold(*b);
    if (difference != 0 || *a == '\0') {
      return difference;
    }
  }
}

// The partition steps on the list themselves: random texts, each twice, once with its first
// letter in capitals, in random order, compared without case: equal texts differ, and only the
// steps can tell where each goes.
void SortCaseBlind(benchmark::State &state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const std::vector<std::string> &texts = SortedTexts(count / 2);
  std::vector<std::string> twice;
  for (const std::string &text : texts) {
    twice.push_back(text);
    twice.push_back(text);
    twice.back()[0] = static_cast<char>(twice.back()[0] - 'a' + 'A');
  }
  std::mt19937 random(7);
  std::shuffle(twice.begin(), twice.end(), random);
  StringList unsorted;
  for (const std::string &text : twice) {
    unsorted.AddToTail(text.c_str());
  }
  bench::TimeSorts(state, unsorted, CompareIgnoringCase);
}

// The same texts in the same order, as a C++ user would otherwise hold them.
template <typename Container> Container ContainerOf(Order order, std::size_t count) {
  const std::vector<std::string> &texts = SortedTexts(count);
  Container unsorted;
  for (const std::uint32_t index : IndexesOf(order, count)) {
    unsorted.push_back(texts[index]);
  }
  return unsorted;
}

void StdListSort(benchmark::State &state, Order order) {
  const auto unsorted =
      ContainerOf<std::list<std::string>>(order, static_cast<std::size_t>(state.range(0)));
  std::list<std::string> list;
  for ([[maybe_unused]] auto _ : state) {
    state.PauseTiming();
    list = unsorted;
    state.ResumeTiming();
    list.sort();
  }
}

void StdSortVector(benchmark::State &state, Order order) {
  const auto unsorted =
      ContainerOf<std::vector<std::string>>(order, static_cast<std::size_t>(state.range(0)));
  std::vector<std::string> texts;
  for ([[maybe_unused]] auto _ : state) {
    state.PauseTiming();
    texts = unsorted;
    state.ResumeTiming();
    std::sort(texts.begin(), texts.end());
  }
}

// Lists too short for the merge (63 texts), in order and in reverse order, which the partition
// steps' first pass finds so. A thousand lists are sorted at a time, so that the copies made
// outside the timing cost little beside the sorts.
void SortShortLists(benchmark::State &state, bool reversed) {
  constexpr std::size_t kShort = 63;
  const StringList unsorted =
      bench::ListFrom(reversed ? bench::DescendingTexts(kShort) : bench::AscendingTexts(kShort));
  std::vector<StringList> lists(1000);
  for ([[maybe_unused]] auto _ : state) {
    state.PauseTiming();
    for (StringList &list : lists) {
      list = unsorted;
    }
    state.ResumeTiming();
    for (StringList &list : lists) {
      benchmark::DoNotOptimize(list.qsort(std::strcmp));
    }
  }
}

void Sizes(benchmark::internal::Benchmark *benchmark) {
  for (const std::size_t count : kSizes) {
    benchmark->Arg(static_cast<std::int64_t>(count));
  }
  bench::Measured(benchmark);
}

} // namespace

BENCHMARK_CAPTURE(Sort, random, Order::kRandom)->Name("Sort/Random")->Apply(Sizes);
BENCHMARK_CAPTURE(Sort, sorted_plus_one, Order::kSortedPlusOne)
    ->Name("Sort/SortedPlusOne")
    ->Apply(Sizes);
BENCHMARK_CAPTURE(Sort, sorted_one_moved, Order::kSortedOneMoved)
    ->Name("Sort/SortedOneMoved")
    ->Apply(Sizes);
BENCHMARK_CAPTURE(Sort, sorted_twice, Order::kSortedTwice)->Name("Sort/SortedTwice")->Apply(Sizes);
BENCHMARK_CAPTURE(Sort, few_distinct, Order::kFewDistinct)->Name("Sort/FewDistinct")->Apply(Sizes);
BENCHMARK_CAPTURE(Sort, all_equal, Order::kAllEqual)->Name("Sort/AllEqual")->Apply(Sizes);
BENCHMARK_CAPTURE(Sort, organ_pipe, Order::kOrganPipe)->Name("Sort/OrganPipe")->Apply(Sizes);
BENCHMARK_CAPTURE(Sort, sawtooth, Order::kSawtooth)->Name("Sort/Sawtooth")->Apply(Sizes);
BENCHMARK_CAPTURE(Sort, descending_twice, Order::kDescendingTwice)
    ->Name("Sort/DescendingTwice")
    ->Apply(Sizes);
BENCHMARK_CAPTURE(Sort, random_sorted_half, Order::kRandomSortedHalf)
    ->Name("Sort/RandomSortedHalf")
    ->Apply(Sizes);
BENCHMARK_CAPTURE(StdListSort, random, Order::kRandom)->Name("SortStdList/Random")->Apply(Sizes);
BENCHMARK_CAPTURE(StdListSort, sorted_plus_one, Order::kSortedPlusOne)
    ->Name("SortStdList/SortedPlusOne")
    ->Apply(Sizes);
BENCHMARK_CAPTURE(StdListSort, sorted_one_moved, Order::kSortedOneMoved)
    ->Name("SortStdList/SortedOneMoved")
    ->Apply(Sizes);
BENCHMARK_CAPTURE(StdListSort, sorted_twice, Order::kSortedTwice)
    ->Name("SortStdList/SortedTwice")
    ->Apply(Sizes);
BENCHMARK_CAPTURE(StdListSort, few_distinct, Order::kFewDistinct)
    ->Name("SortStdList/FewDistinct")
    ->Apply(Sizes);
BENCHMARK_CAPTURE(StdListSort, all_equal, Order::kAllEqual)
    ->Name("SortStdList/AllEqual")
    ->Apply(Sizes);
BENCHMARK_CAPTURE(StdListSort, organ_pipe, Order::kOrganPipe)
    ->Name("SortStdList/OrganPipe")
    ->Apply(Sizes);
BENCHMARK_CAPTURE(StdListSort, sawtooth, Order::kSawtooth)
    ->Name("SortStdList/Sawtooth")
    ->Apply(Sizes);
BENCHMARK_CAPTURE(StdListSort, descending_twice, Order::kDescendingTwice)
    ->Name("SortStdList/DescendingTwice")
    ->Apply(Sizes);
BENCHMARK_CAPTURE(StdListSort, random_sorted_half, Order::kRandomSortedHalf)
    ->Name("SortStdList/RandomSortedHalf")
    ->Apply(Sizes);
BENCHMARK_CAPTURE(StdSortVector, random, Order::kRandom)
    ->Name("SortStdVector/Random")
    ->Apply(Sizes);
BENCHMARK(SortCaseBlind)->Name("SortCaseBlind/RandomTwice")->Apply(Sizes);
BENCHMARK_CAPTURE(SortShortLists, ascending, false)
    ->Name("Sort/ShortAscending/1000x63")
    ->Apply(bench::Measured);
BENCHMARK_CAPTURE(SortShortLists, descending, true)
    ->Name("Sort/ShortDescending/1000x63")
    ->Apply(bench::Measured);
