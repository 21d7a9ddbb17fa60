// A store where no memory at all can be had: every malloc, calloc, realloc and aligned
// allocation of the storing thread fails (operator new goes through them), and the store still
// writes the whole file. This program therefore has an executable of its own that provides
// malloc over the C library's. Under AddressSanitizer, which owns malloc, its allocation hook
// counts them instead, so that the same tests show that none is even attempted.
#include "storage_support.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>
#include <string>
#include <stringlist/string_list.h>
#include <unistd.h>
#include <vector>

using stringlist::ResultCode;
using stringlist::StringList;

namespace {

thread_local bool refusing = false; // set in the storing thread only
std::atomic<long> attempts{0};

// True when the calling thread is refusing memory; counts the attempt.
bool Refused() noexcept {
  if (!refusing) {
    return false;
  }
  ++attempts;
  return true;
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __sanitizer_malloc_hook(const volatile void *, std::size_t) {
  (void)Refused();
}
constexpr bool kAllocationsFail = false;
#else
extern "C" {
// The C library's own allocator, which the functions below hand over to.
// NOLINTBEGIN(bugprone-reserved-identifier)
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void *__libc_memalign(std::size_t, std::size_t);
void __libc_free(void *);
// NOLINTEND(bugprone-reserved-identifier)

void *malloc(std::size_t size) {
  return Refused() ? nullptr : __libc_malloc(size);
}
void *calloc(std::size_t count, std::size_t size) {
  return Refused() ? nullptr : __libc_calloc(count, size);
}
void *realloc(void *memory, std::size_t size) {
  return Refused() ? nullptr : __libc_realloc(memory, size);
}
void *memalign(std::size_t alignment, std::size_t size) {
  return Refused() ? nullptr : __libc_memalign(alignment, size);
}
void *aligned_alloc(std::size_t alignment, std::size_t size) {
  return Refused() ? nullptr : __libc_memalign(alignment, size);
}
int posix_memalign(void **memory, std::size_t alignment, std::size_t size) {
  if (Refused()) {
    return ENOMEM;
  }
  *memory = __libc_memalign(alignment, size);
  return *memory == nullptr ? ENOMEM : 0;
}
void free(void *memory) {
  __libc_free(memory);
}
}
constexpr bool kAllocationsFail = true;
#endif

namespace {

using namespace storage_test;

// Runs `operation` with every allocation of this thread refused (or, under the sanitizer,
// counted) and returns how many were attempted.
template <typename Operation> long WithoutMemory(Operation operation) {
  const long before = attempts.load();
  refusing = true;
  operation();
  refusing = false;
  return attempts.load() - before;
}

class StoreWithoutMemory : public StorageDirectory {};

// The instrument itself: without it the other tests would prove nothing.
TEST_F(StoreWithoutMemory, EveryAllocationOfTheThreadIsSeen) {
  void *fromMalloc = nullptr;
  bool newFailed = false;
  const long seen = WithoutMemory([&] {
    fromMalloc = std::malloc(100);
    try {
      // Called directly, since a new-expression whose memory is unused may be left out.
      ::operator delete(::operator new(100));
    } catch (const std::bad_alloc &) {
      newFailed = true;
    }
  });
  EXPECT_LE(2, seen); // a failing operator new also asks for memory to throw with
  if (kAllocationsFail) {
    EXPECT_EQ(nullptr, fromMalloc);
    EXPECT_TRUE(newFailed);
  }
  std::free(fromMalloc);
}

TEST_F(StoreWithoutMemory, EveryKindOfTargetIsWrittenCompletely) {
  const Texts texts = RandomTexts(11, 5000, 100);
  const StringList list = ListOfTexts(texts);
  struct Case {
    std::string name;
    ResultCode result;
  };
  std::vector<Case> cases{{Path("missing/directory"), -2}, {directory_, -2}};
  for (const std::string &name : EveryKindOfTarget()) {
    cases.push_back({name, 0});
  }
  for (const Case &c : cases) {
    ResultCode result = -9;
    EXPECT_EQ(0, WithoutMemory([&] { result = list.store(c.name.c_str()); })) << c.name;
    EXPECT_EQ(c.result, result) << c.name;
    if (c.result == 0) {
      EXPECT_TRUE(ImageOf(texts) == Read(c.name)) << c.name;
    }
  }
  EXPECT_EQ(NamesOfEveryKind(), Names());
}

} // namespace
