// How every benchmark is reported: in milliseconds, with the fastest repetition beside the
// median. Other work on the machine only ever slows a repetition down, so the minimum is the
// figure that bench/run compares.
#pragma once

#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

namespace bench {

inline void Measured(benchmark::internal::Benchmark *benchmark) {
  benchmark->Unit(benchmark::kMillisecond)
      ->ComputeStatistics("min", [](const std::vector<double> &v) {
        return *std::min_element(v.begin(), v.end());
      });
}

} // namespace bench
