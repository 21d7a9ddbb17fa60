// The interrupt flag of each thread's lists.
#include "interruption.h"

#include <cerrno>
#include <stringlist/string_list.h>

namespace stringlist {

namespace interruption {

constinit thread_local const InterruptFlag *flag = nullptr;

void ThrowInterrupted() {
  errno = EINTR;
  throw ErrorCode{kInterrupted};
}

} // namespace interruption

void SetInterruptFlag(const InterruptFlag *flag) noexcept {
  interruption::flag = flag;
}

const InterruptFlag *GetInterruptFlag() noexcept {
  return interruption::flag;
}

} // namespace stringlist
