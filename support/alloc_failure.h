// Support for tests and benchmarks: replaces the global operator new and delete to count live
// allocations and to make the k-th allocation in a scope fail, throwing and nothrow forms alike.
#pragma once

#include <cstddef>
#include <cstdint>

// Each count first deletes the calling thread's stock of released list nodes: a block that no
// list holds is not live, and what a list allocates between two counts is what it asks of the
// allocator from an empty stock.
// Allocations made through operator new that have not been released yet.
std::int64_t LiveAllocations();
// Allocations made since the program started, and the bytes they asked for.
std::int64_t TotalAllocations();
std::int64_t RequestedBytes();
// The size of the largest allocation since the last reset.
std::size_t LargestAllocation();
void ResetLargestAllocation();

// While it exists, the k-th allocation (counted from 1 at construction) fails, and only that
// one. One at a time: making a second while one exists aborts the program with a message, in
// every build. The calling thread's stock of released list nodes is off meanwhile, so that
// every record and text buffer a list needs is a real allocation that can fail.
class FailAllocation {
public:
  explicit FailAllocation(std::int64_t k);
  ~FailAllocation();
  FailAllocation(const FailAllocation &) = delete;
  FailAllocation &operator=(const FailAllocation &) = delete;
  // Whether the failure was reached (false means the code made fewer than k allocations).
  bool Triggered() const;
};

// Runs `operation` with the k-th allocation failing, for k = 1, 2, ... until a run makes no
// more than k - 1 allocations; calls `check(k, triggered)` after each run. Returns the number
// of runs in which an allocation failed.
template <typename Operation, typename Check>
std::int64_t SweepAllocationFailures(Operation operation, Check check) {
  for (std::int64_t k = 1;; ++k) {
    bool triggered = false;
    {
      FailAllocation failure(k);
      operation();
      triggered = failure.Triggered();
    }
    check(k, triggered);
    if (!triggered) {
      return k - 1;
    }
  }
}
