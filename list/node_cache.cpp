// The per-thread stock of released records and short text buffers: its storage, its release at
// thread exit and its switch.
#include "node_cache.h"

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define STRINGLIST_MEMCHECK 1
#endif

namespace stringlist::node_cache {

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

bool UnderMemcheck() noexcept {
#ifdef STRINGLIST_MEMCHECK
  // Only memcheck answers this request: a native run and valgrind's other tools (callgrind,
  // cachegrind) give 0, and keep the stock, so that they measure what a native run does.
  char byte = 0;
  char bits = 0;
  return VALGRIND_GET_VBITS(&byte, &bits, 1) == 1;
#else
  return false;
#endif
}

bool OpenStock() noexcept {
  if (stock.state != State::kUnregistered) {
    return stock.state == State::kOpen;
  }
  if (UnderMemcheck()) {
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

} // namespace stringlist::node_cache
