// How the sort benchmarks time a sort: each repetition sorts a fresh copy, made outside the
// timing, and the comparisons of one more sort, also outside it, are reported beside the time:
// their growth is the algorithm's, free of the memory hierarchy's.
#pragma once

#include <benchmark/benchmark.h>
#include <cstring>
#include <stringlist/string_list.h>

namespace bench {

inline long long sortComparisons = 0;
inline stringlist::CompareFunction countedComparison = std::strcmp;

inline int CountingComparison(const char *a, const char *b) {
  ++sortComparisons;
  return countedComparison(a, b);
}

inline void TimeSorts(benchmark::State &state, const stringlist::StringList &unsorted,
                      stringlist::CompareFunction compare = std::strcmp) {
  stringlist::StringList list;
  for ([[maybe_unused]] auto _ : state) {
    state.PauseTiming();
    list = unsorted;
    state.ResumeTiming();
    benchmark::DoNotOptimize(list.qsort(compare));
  }
  list = unsorted;
  sortComparisons = 0;
  countedComparison = compare;
  list.qsort(CountingComparison);
  state.counters["comparisons"] = static_cast<double>(sortComparisons);
}

} // namespace bench
