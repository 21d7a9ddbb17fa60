// Support for tests and benchmarks: replaces the global operator new and delete to count live
// allocations and to make the k-th allocation in a scope fail, throwing and nothrow forms alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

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

// How the calling thread's stock of released list nodes stands while a FailAllocation lives.
enum class StockState {
  // Every node and text buffer that a list needs is a real allocation that can fail.
  kOff,
  // Full of nodes and without text buffers, as releasing elements with long texts leaves
  // it. A new element takes its node from the stock (of kNodes, more than a sweep's lists
  // hold), and only its text buffer is allocated, unless an element released meanwhile left a
  // buffer of its size.
  kWarm,
};

// The states that a sweep runs in: off, and warm where the stock works at all (under
// valgrind's memcheck it stays off, and a warm sweep would be the same as an off one).
std::span<const StockState> SweptStockStates();
const char *NameOf(StockState state);

// While it exists, the k-th allocation (counted from 1 at construction) fails, and only that
// one. One at a time: making a second while one exists aborts the program with a message, in
// every build. The calling thread's stock of released list nodes is in `stock` meanwhile; a
// stock that cannot be warmed aborts the program with a message.
class FailAllocation {
public:
  explicit FailAllocation(std::int64_t k, StockState stock = StockState::kOff);
  ~FailAllocation();
  FailAllocation(const FailAllocation &) = delete;
  FailAllocation &operator=(const FailAllocation &) = delete;
  // Whether the failure was reached (false means the code made fewer than k allocations).
  bool Triggered() const;
};

// Runs `operation` with the k-th allocation failing, for k = 1, 2, ... until a run makes no
// more than k - 1 allocations, each with the stock in `stock`; calls `check(k, triggered)`
// after each run. Returns the number of runs in which an allocation failed.
template <typename Operation, typename Check>
std::int64_t SweepAllocationFailures(Operation operation, Check check,
                                     StockState stock = StockState::kOff) {
  for (std::int64_t k = 1;; ++k) {
    bool triggered = false;
    {
      FailAllocation failure(k, stock);
      operation();
      triggered = failure.Triggered();
    }
    check(k, triggered);
    if (!triggered) {
      return k - 1;
    }
  }
}
