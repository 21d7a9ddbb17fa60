// How the whole-list operations grow with the number of elements: 10^4, 10^5 and 10^6.
#include "bench_support.h"
#include "measured.h"
#include "sort_timing.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstddef>
#include <list>
#include <map>
#include <string>
#include <stringlist/string_list.h>
#include <unistd.h>
#include <utility>
#include <vector>

using stringlist::StringList;

namespace {

enum class Kind { kRandom, kAscending, kDescending, kDuplicates };

// Texts are made once per kind and size, not once per repetition.
const std::vector<std::string> &Texts(Kind kind, std::size_t count) {
  static std::map<std::pair<Kind, std::size_t>, std::vector<std::string>> made;
  std::vector<std::string> &texts = made[{kind, count}];
  if (texts.empty()) {
    switch (kind) {
    case Kind::kRandom:
      texts = bench::RandomTexts(count);
      break;
    case Kind::kAscending:
      texts = bench::AscendingTexts(count);
      break;
    case Kind::kDescending:
      texts = bench::DescendingTexts(count);
      break;
    case Kind::kDuplicates:
      texts = bench::DuplicateTexts(count);
      break;
    }
  }
  return texts;
}

// Every text is made before the first benchmark runs, so that the texts lie below the heap
// that the lists use and no list's layout depends on which benchmark happened to make them.
[[maybe_unused]] const bool kTextsMade = [] {
  for (const Kind kind : {Kind::kRandom, Kind::kAscending, Kind::kDescending, Kind::kDuplicates}) {
    for (const std::size_t count : {10000, 100000, 1000000}) {
      Texts(kind, count);
    }
  }
  return true;
}();

std::size_t Count(const benchmark::State &state) {
  return static_cast<std::size_t>(state.range(0));
}

// On tmpfs, so that a store costs its writing and not the disk's sync.
std::string ScratchFile(const char *what) {
  return "/dev/shm/stringlist-bench-" + std::to_string(::getpid()) + "-" + what;
}

void AddToTail(benchmark::State &state) {
  const std::vector<std::string> &texts = Texts(Kind::kRandom, Count(state));
  StringList list;
  for ([[maybe_unused]] auto _ : state) {
    for (const std::string &text : texts) {
      list.AddToTail(text.c_str());
    }
    state.PauseTiming();
    list.Clean();
    state.ResumeTiming();
  }
}

void Append(benchmark::State &state) {
  const StringList source = bench::ListFrom(Texts(Kind::kRandom, Count(state)));
  StringList target;
  for ([[maybe_unused]] auto _ : state) {
    target += source;
    state.PauseTiming();
    target.Clean();
    state.ResumeTiming();
  }
}

void Assign(benchmark::State &state) {
  const StringList source = bench::ListFrom(Texts(Kind::kRandom, Count(state)));
  StringList target;
  for ([[maybe_unused]] auto _ : state) {
    target = source;
    state.PauseTiming();
    target.Clean();
    state.ResumeTiming();
  }
}

void Store(benchmark::State &state) {
  const StringList source = bench::ListFrom(Texts(Kind::kRandom, Count(state)));
  const std::string path = ScratchFile("store");
  source.store(path.c_str()); // later stores replace an existing file, as they mostly do
  for ([[maybe_unused]] auto _ : state) {
    benchmark::DoNotOptimize(source.store(path.c_str()));
  }
  ::unlink(path.c_str());
}

void Restore(benchmark::State &state) {
  const std::string path = ScratchFile("restore");
  bench::ListFrom(Texts(Kind::kRandom, Count(state))).store(path.c_str());
  StringList list;
  for ([[maybe_unused]] auto _ : state) {
    benchmark::DoNotOptimize(list.restore(path.c_str()));
    state.PauseTiming();
    list.Clean();
    state.ResumeTiming();
  }
  ::unlink(path.c_str());
}

void Sort(benchmark::State &state, Kind kind) {
  bench::TimeSorts(state, bench::ListFrom(Texts(kind, Count(state))));
}

// For context, how the same work grows on std::list<std::string> on this machine: the walk
// that finds ascending texts in order, and the library's sort of random texts.
void StdListIsSorted(benchmark::State &state) {
  const std::list<std::string> list = bench::StdListFrom(Texts(Kind::kAscending, Count(state)));
  for ([[maybe_unused]] auto _ : state) {
    benchmark::DoNotOptimize(std::is_sorted(list.begin(), list.end()));
  }
}

void StdListSortRandom(benchmark::State &state) {
  const std::list<std::string> unsorted = bench::StdListFrom(Texts(Kind::kRandom, Count(state)));
  std::list<std::string> list;
  for ([[maybe_unused]] auto _ : state) {
    state.PauseTiming();
    list = unsorted;
    state.ResumeTiming();
    list.sort();
  }
}

void Sizes(benchmark::internal::Benchmark *benchmark) {
  benchmark->Arg(10000)->Arg(100000)->Arg(1000000);
  bench::Measured(benchmark);
}

} // namespace

BENCHMARK(AddToTail)->Name("Scale/AddToTail")->Apply(Sizes);
BENCHMARK(Append)->Name("Scale/Append")->Apply(Sizes);
BENCHMARK(Assign)->Name("Scale/Assign")->Apply(Sizes);
BENCHMARK(Store)->Name("Scale/Store")->Apply(Sizes);
BENCHMARK(Restore)->Name("Scale/Restore")->Apply(Sizes);
BENCHMARK_CAPTURE(Sort, random, Kind::kRandom)->Name("Scale/SortRandom")->Apply(Sizes);
BENCHMARK_CAPTURE(Sort, ascending, Kind::kAscending)->Name("Scale/SortAscending")->Apply(Sizes);
BENCHMARK_CAPTURE(Sort, descending, Kind::kDescending)->Name("Scale/SortDescending")->Apply(Sizes);
BENCHMARK_CAPTURE(Sort, duplicates, Kind::kDuplicates)->Name("Scale/SortDuplicates")->Apply(Sizes);
BENCHMARK(StdListIsSorted)->Name("Scale/StdListIsSorted")->Apply(Sizes);
BENCHMARK(StdListSortRandom)->Name("Scale/StdListSortRandom")->Apply(Sizes);
