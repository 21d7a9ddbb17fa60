// Support: allocation-failure sweeps for what throws an ErrorCode when memory runs out (the
// copies, assignment, appending, concatenation, construction from texts, sorting and the self
// tests that copy), and what a sweep expects of the list's allocations.
#pragma once

#include "alloc_failure.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stringlist/string_list.h>

// With the stock off every element costs two allocations, its node and then its text
// buffer: an odd-numbered failure hits a node (-1), an even-numbered one a text buffer (-2).
// With the stock warm its node comes from the stock, and every failure hits a text buffer.
constexpr std::int64_t AllocationsPerElement(StockState stock = StockState::kOff) {
  return stock == StockState::kOff ? 2 : 1;
}

constexpr stringlist::ErrorCode CodeOfFailure(std::int64_t k, StockState stock = StockState::kOff) {
  return stock == StockState::kOff && k % 2 == 1 ? -1 : -2;
}

// The same failure as a restore reports it: -2 for a node, -3 for a text.
constexpr stringlist::ResultCode RestoreCodeOfFailure(std::int64_t k, StockState stock) {
  return CodeOfFailure(k, stock) == -1 ? -2 : -3;
}

// The elements completed before the k-th allocation failed.
constexpr std::size_t CompletedBefore(std::int64_t k, StockState stock = StockState::kOff) {
  return static_cast<std::size_t>((k - 1) / AllocationsPerElement(stock));
}

// What a list holds on the heap: a node and a text buffer per element.
inline std::int64_t Owned(const stringlist::StringList &list) {
  return 2 * std::int64_t{list.NumOfElements()};
}

// One run of a sweep: the allocation made to fail (from 1), whether the run got as far as it,
// and the ErrorCode the run threw, if it threw one.
struct SweepRun {
  std::int64_t k = 0;
  bool triggered = false;
  std::optional<stringlist::ErrorCode> thrown{};
};

// What a copy throws in the run: the code of the allocation that failed, nothing when none did.
inline std::optional<stringlist::ErrorCode> CopyThrows(const SweepRun &run) {
  return run.triggered ? std::optional<stringlist::ErrorCode>(CodeOfFailure(run.k)) : std::nullopt;
}

// SweepAllocationFailures for an operation that may throw an ErrorCode: `check(run)` after
// each run, each with the stock in `stock`. Returns the number of runs in which an allocation
// failed.
template <typename Operation, typename Check>
std::int64_t SweepThrowing(Operation operation, Check check, StockState stock = StockState::kOff) {
  std::optional<stringlist::ErrorCode> thrown;
  return SweepAllocationFailures(
      [&] {
        thrown.reset();
        try {
          operation();
        } catch (const stringlist::ErrorCode code) {
          thrown = code;
        }
      },
      [&](std::int64_t k, bool triggered) {
        check(SweepRun{.k = k, .triggered = triggered, .thrown = thrown});
      },
      stock);
}

// What SweepFreshTargets found: the runs in which an allocation failed, and the runs after
// which memory was left that neither the target nor anything before the run held (with the
// first of them, 0 for none).
struct FreshTargetSweep {
  std::int64_t failures = 0;
  std::int64_t leakingRuns = 0;
  std::int64_t firstLeakingRun = 0;
};

// SweepThrowing with `operation(target)` on a fresh target from `make` in each run, which
// `check(run, target)` sees after the run, before it goes with everything it holds.
template <typename Make, typename Operation, typename Check>
FreshTargetSweep SweepFreshTargets(Make make, Operation operation, Check check) {
  FreshTargetSweep sweep;
  for (std::int64_t k = 1;; ++k) {
    const std::int64_t before = LiveAllocations();
    SweepRun run{.k = k};
    {
      stringlist::StringList target = make();
      {
        const FailAllocation failure(k);
        try {
          operation(target);
        } catch (const stringlist::ErrorCode code) {
          run.thrown = code;
        }
        run.triggered = failure.Triggered();
      }
      check(run, target);
    }
    if (LiveAllocations() != before && sweep.leakingRuns++ == 0) {
      sweep.firstLeakingRun = k;
    }
    if (!run.triggered) {
      return sweep;
    }
    ++sweep.failures;
  }
}
