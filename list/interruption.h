// The interrupt flag of this thread's lists, as the long operations look at it (see
// SetInterruptFlag in the public header).
#pragma once

#include <atomic>
#include <cstdint>
#include <stringlist/string_list.h>

namespace stringlist::interruption {

// Elements between two looks, a power of two. The slowest of the operations that look, copying,
// takes about 0.1 ms for so many texts, so an interrupt waits well under a millisecond; the
// fastest spends far more on the elements in between than on one look.
inline constexpr std::uint64_t kElementsPerLook = 1024;
static_assert((kElementsPerLook & (kElementsPerLook - 1)) == 0);

// Trivial, so that reaching it costs no guard.
extern constinit thread_local const InterruptFlag *flag;

// The flag as an operation begins, read from the thread once and then looked at as it goes.
class Watch {
public:
  Watch() noexcept : flag_(flag) {}

  // Whether the flag is set, looked at only for the elements whose number (from 0) is a
  // multiple of kElementsPerLook: a loop asks at every element, and almost always for nothing,
  // at the cost of a test of the number's low bits.
  [[nodiscard]] bool RaisedAt(std::int64_t element) const noexcept {
    return (static_cast<std::uint64_t>(element) & (kElementsPerLook - 1)) == 0 &&
           flag_ != nullptr && Set();
  }
  [[nodiscard]] bool Raised() const noexcept { return flag_ != nullptr && Set(); }

private:
  // What an interrupt is ordered with is the flag alone.
  bool Set() const noexcept { return flag_->load(std::memory_order_relaxed); }

  const InterruptFlag *flag_;
};

// What the throwing operations throw when interrupted, with errno EINTR.
inline constexpr ErrorCode kInterrupted = add_result::kInterrupted;
[[noreturn]] void ThrowInterrupted();

// Thrown inside an operation that looks at the flag deep in its work, and caught where it
// began, which then ends as it ends when interrupted.
struct Interrupted {};

// A Watch that throws Interrupted from where it looks.
class Stop {
public:
  void AtElement(std::int64_t element) const {
    if (watch_.RaisedAt(element)) {
      throw Interrupted{};
    }
  }
  void Now() const {
    if (watch_.Raised()) {
      throw Interrupted{};
    }
  }

private:
  Watch watch_;
};

} // namespace stringlist::interruption
