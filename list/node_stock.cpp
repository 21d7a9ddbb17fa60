// The per-thread stock of released nodes and short text buffers: its storage, its release at
// thread exit, and its staying off under valgrind's memcheck.
#include "node_stock.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <stringlist/string_list.h>

namespace stringlist::node_stock {

constinit thread_local Stock stock{};

namespace {

// Runs after the thread's thread_local destructors, so that the nodes of lists they release
// are deleted too; blocks released later still go straight back to the allocator.
void ReleaseAtThreadExit(void * /*stock*/) noexcept {
  stock.state = State::kClosed;
  Release();
}

// One key for every thread, made at the first block kept (a static's guard allocates nothing).
// The value set for it lives in the thread's own descriptor for the first 32 keys of the
// process; past those glibc allocates, and a failure there leaves the stock off.
bool ReleaseKey(pthread_key_t &key) noexcept {
  static pthread_key_t made{};
  static const bool ready = ::pthread_key_create(&made, ReleaseAtThreadExit) == 0;
  key = made;
  return ready;
}

} // namespace

// Memcheck takes over the allocator of every program it runs through a library of its own,
// which it names in LD_PRELOAD. Read when the program runs, this sign needs nothing of valgrind
// where the library is built. Valgrind's other tools (callgrind, cachegrind) preload none of
// memcheck's and keep the stock, so that they measure what a native run does.
bool UnderMemcheck() noexcept {
  const char *preloaded = std::getenv("LD_PRELOAD");
  return preloaded != nullptr && std::strstr(preloaded, "vgpreload_memcheck-") != nullptr;
}

bool OpenStock() noexcept {
  if (stock.state != State::kUnregistered) {
    return stock.state == State::kOpen;
  }
  pthread_key_t key{};
  if (UnderMemcheck() || !ReleaseKey(key) || ::pthread_setspecific(key, &stock) != 0) {
    stock.state = State::kOff;
    return false;
  }
  stock.state = State::kOpen;
  return true;
}

void Release() noexcept {
  while (ListNode *node = TakeNode()) {
    delete node;
  }
  for (std::size_t size = 1; size <= kTextSizes; ++size) {
    while (char *text = TakeText(size)) {
      delete[] text;
    }
  }
}

} // namespace stringlist::node_stock
