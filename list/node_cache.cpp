// The per-thread stock of released records and short text buffers: its storage, its release at
// thread exit and its switch.
#include "node_cache.h"

// Under valgrind the stock stays off: memcheck then sees every block freed as it is released,
// and reports a use after release, which a block waiting in stock would hide from it.
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define STRINGLIST_UNDER_VALGRIND() (RUNNING_ON_VALGRIND != 0)
#else
#define STRINGLIST_UNDER_VALGRIND() false
#endif

namespace node_cache {

constinit thread_local Stock stock{};

namespace {

struct ReleaseAtThreadExit {
  ReleaseAtThreadExit() = default;
  ReleaseAtThreadExit(const ReleaseAtThreadExit &) = delete;
  ReleaseAtThreadExit &operator=(const ReleaseAtThreadExit &) = delete;
  // Blocks released later in the exit (by another thread-local object's destructor, or by a
  // static list's for the main thread) go straight back to the allocator.
  ~ReleaseAtThreadExit() {
    stock.state = State::kClosed;
    Release();
  }
};

} // namespace

bool OpenStock() noexcept {
  if (stock.state != State::kUnregistered) {
    return stock.state == State::kOpen;
  }
  if (STRINGLIST_UNDER_VALGRIND()) {
    stock.state = State::kOff;
    return false;
  }
  static thread_local ReleaseAtThreadExit release;
  stock.state = State::kOpen;
  return true;
}

void Release() noexcept {
  while (ListNode *record = TakeRecord()) {
    delete record;
  }
  for (std::size_t size = 1; size <= kTextSizes; ++size) {
    while (char *text = TakeText(size)) {
      delete[] text;
    }
  }
}

void SetEnabled(bool enabled) noexcept {
  if (stock.state == State::kClosed) {
    return;
  }
  if (enabled) {
    if (stock.state == State::kOff) {
      stock.state = State::kUnregistered; // OpenStock opens it at the next block kept
    }
    return;
  }
  Release();
  stock.state = State::kOff;
}

} // namespace node_cache
