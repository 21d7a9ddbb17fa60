// The self tests. They ignore the operations' results (only the final check decides), but for
// the one insertion whose failure would make Test04 delete a text that is not its own. An
// interrupt ends them between two steps, where the lists are whole.
#include "self_tests.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ostream>
#include <stringlist/string_list.h>

using stringlist::StringList;

namespace {

// The flag at which the lists' long operations end (stringlist::SetInterruptFlag), as a test
// begins.
class Interrupt {
public:
  bool Raised() const noexcept {
    return flag_ != nullptr && flag_->load(std::memory_order_relaxed);
  }
  // Repetitions are short: looking at every 1024th costs nothing beside them.
  bool RaisedAt(std::uint32_t repetition) const noexcept {
    return repetition % 1024 == 0 && Raised();
  }
  // What Test03 and Test05 throw, as the lists they copy into do.
  void ThrowIfRaised() const {
    if (Raised()) {
      errno = EINTR;
      throw stringlist::ErrorCode{kInterruptedCode};
    }
  }

private:
  const stringlist::InterruptFlag *flag_ = stringlist::GetInterruptFlag();
};

} // namespace

int Test01(StringList &list, std::uint32_t repetitions) {
  const Interrupt interrupt;
  list.Clean();
  for (std::uint32_t i = 0; i < repetitions; ++i) {
    if (interrupt.RaisedAt(i)) {
      return kInterrupted;
    }
    list.AddToHead("123456");
    list.AddToTail("gfsdag ");
    list.InsAfter("sadfhskjdkjsd kjs khdsagf");
    list.InsAfter("dsfkhsdlhhf dfh idh ");
    list.InsAfter("f98d8fydg8");
    for (int k = 0; k < 5; ++k) {
      list.Delete(1);
    }
  }
  return list.IsEmpty() != 0 ? 0 : -1;
}

int Test02(StringList &list, std::uint32_t repetitions) {
  const Interrupt interrupt;
  list.Clean();
  for (std::uint32_t i = 0; i < repetitions; ++i) {
    if (interrupt.RaisedAt(i)) {
      return kInterrupted;
    }
    list.InsAfter("sadfhskjdkjsd kjs khdsagf");
  }
  list.GoToTail();
  for (std::uint32_t i = 0; i < repetitions; ++i) {
    if (interrupt.RaisedAt(i)) {
      return kInterrupted;
    }
    list.DeleteCurrent();
  }
  return list.IsEmpty() != 0 ? 0 : -1;
}

int Test03(StringList &a, StringList &b, std::uint32_t repetitions) {
  const Interrupt interrupt;
  a.Clean();
  interrupt.ThrowIfRaised(); // the appends look at it themselves
  b.Clean();
  a.AddToHead("dfdfhdjfdjhfdjshfsdjhf24");
  // Signed 32-bit like the counts they are compared with.
  std::int32_t expectedA = 1;
  std::int32_t expectedB = 0;
  for (std::uint32_t i = 0; i < repetitions; ++i) {
    b += a;
    expectedB = static_cast<std::int32_t>(static_cast<std::uint32_t>(expectedB) +
                                          static_cast<std::uint32_t>(expectedA));
    a += b;
    expectedA = static_cast<std::int32_t>(static_cast<std::uint32_t>(expectedA) +
                                          static_cast<std::uint32_t>(expectedB));
  }
  if (a.NumOfElements() != expectedA || b.NumOfElements() != expectedB) {
    return -1;
  }
  a.Clean();
  b.Clean();
  return 0;
}

int Test04(StringList &list, std::uint32_t repetitions) {
  const bool firstAdded = list.Insert("1", 1) == 0;
  const bool secondAdded = list.Insert("2", 2) == 0;
  if (!firstAdded || !secondAdded) {
    // Out of memory: the deletions at the end would take the list's own texts in place of the
    // missing ones, so the test takes back what it added and fails.
    if (firstAdded || secondAdded) {
      list.Delete(firstAdded ? 1 : 2);
    }
    return -1;
  }
  list.GoToIndex(1);
  // Every repetition makes the same moves, one after the other: they are made in runs, with a
  // look at the interrupt after each run. A run takes about 0.1 ms.
  constexpr std::uint64_t kMovesPerLook = std::uint64_t{1} << 16;
  const Interrupt interrupt;
  const std::uint64_t moves =
      std::uint64_t{repetitions} * static_cast<std::uint64_t>(list.NumOfElements());
  for (std::uint64_t made = 0; made < moves;) {
    const std::uint64_t run = std::min(moves - made, kMovesPerLook);
    for (std::uint64_t k = 0; k < run; ++k) {
      list.MoveForward();
    }
    made += run;
    if (interrupt.Raised()) {
      return kInterrupted;
    }
  }
  if (list.GetCurIndex() != 1) {
    return -1;
  }
  list.Delete(1);
  list.Delete(1);
  return 0;
}

int Test05(const StringList &x, const StringList &y, std::ostream &out) {
  StringList joined;
  joined = x + y;
  out << joined;
  if (!out) {
    Interrupt().ThrowIfRaised(); // the printing stopped there
  }
  return 0;
}
