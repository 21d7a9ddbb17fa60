// The self-test workloads at the shell's counts, beside the same sequences on std::list.
#include "bench_support.h"
#include "measured.h"
#include "self_tests.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <list>
#include <string>
#include <stringlist/string_list.h>

using stringlist::StringList;

namespace {

// The test is a template argument, so each one gets its own benchmark function. The list is built
// outside the timed loop and reused by its iterations.
template <int (*Test)(StringList &, std::uint32_t)> void OnStringList(benchmark::State &state) {
  StringList list;
  for ([[maybe_unused]] auto _ : state) {
    benchmark::DoNotOptimize(Test(list, kLoadRepetitions));
  }
}

template <int (*Test)(std::list<std::string> &, std::uint32_t)>
void OnStdList(benchmark::State &state) {
  // Reuse relies on each test leaving the list empty: StdTest04 does not clear it first, and
  // leftover texts would add moves to the next iteration.
  std::list<std::string> list;
  for ([[maybe_unused]] auto _ : state) {
    benchmark::DoNotOptimize(Test(list, kLoadRepetitions));
  }
}

// Test03 takes two lists and so does not fit the template above. It also has its own repetition
// count, because its lists grow with each round instead of being emptied.
void Test03OnStringList(benchmark::State &state) {
  StringList a;
  StringList b;
  for ([[maybe_unused]] auto _ : state) {
    benchmark::DoNotOptimize(Test03(a, b, kAppendRepetitions));
  }
}

void Test03OnStdList(benchmark::State &state) {
  std::list<std::string> a;
  std::list<std::string> b;
  for ([[maybe_unused]] auto _ : state) {
    benchmark::DoNotOptimize(bench::StdTest03(a, b, kAppendRepetitions));
  }
}

} // namespace

// Each StringList benchmark and its std::list twin share the SelfTest/TestNN prefix, so a filter
// on that prefix runs the pair. A new test needs both lines to be comparable.
BENCHMARK(OnStringList<Test01>)->Name("SelfTest/Test01/StringList")->Apply(bench::Measured);
BENCHMARK(OnStdList<bench::StdTest01>)->Name("SelfTest/Test01/StdList")->Apply(bench::Measured);
BENCHMARK(OnStringList<Test02>)->Name("SelfTest/Test02/StringList")->Apply(bench::Measured);
BENCHMARK(OnStdList<bench::StdTest02>)->Name("SelfTest/Test02/StdList")->Apply(bench::Measured);
BENCHMARK(Test03OnStringList)->Name("SelfTest/Test03/StringList")->Apply(bench::Measured);
BENCHMARK(Test03OnStdList)->Name("SelfTest/Test03/StdList")->Apply(bench::Measured);
BENCHMARK(OnStringList<Test04>)->Name("SelfTest/Test04/StringList")->Apply(bench::Measured);
BENCHMARK(OnStdList<bench::StdTest04>)->Name("SelfTest/Test04/StdList")->Apply(bench::Measured);
