// The program's heap, on mimalloc: every form of operator new and delete, the range that the
// heap is reserved in at start, and the return of freed memory. Only the program links this
// file (STRINGLIST_MIMALLOC is its one switch); the library leaves the allocator to whoever
// links it.
//
// Debian's mimalloc is built as C, and the operator new it exports aborts when memory runs out
// and no new-handler is installed, where node creation and the rows count on std::bad_alloc
// (or nullptr from the nothrow forms) to report the failure and go on. Defining the operators
// in the program takes them from it.
//
// A list of a million short texts takes some 60 MiB. On 4 KiB pages that is 15000 page
// faults, which cost as much as the rest of a restore of it; on 2 MiB pages it is 30 faults.
// So the heap lies in one range reserved at start, advised for transparent huge pages beyond
// its first 2 MiB. The first 2 MiB stay on small pages: a short session touches a few dozen of
// them, fewer than clearing one huge page would cost (mimalloc's own large-page option gives
// its first segment a huge page, which is what costs it; bench/README.md has the figures).
//
// Mimalloc takes its first segment at the first allocation, which the C++ runtime makes
// before main, and fills that segment before it looks at a range added later. A function in
// .preinit_array runs before the program's and every shared library's initialization, so the
// range is there for the first segment. Where it cannot or should not be mapped (an
// address-space limit, strict overcommit, valgrind), mimalloc maps its memory as it always
// does.
#include "freed_memory.h"

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <mimalloc.h>
#include <new>
#include <sys/mman.h>
#include <unistd.h>
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

namespace {

// Mimalloc finds a block's segment by masking its address, so segments, and the range that
// they are cut from, are aligned to their size (32 MiB); twice that leaves room to spare.
constexpr std::size_t kAlignment = std::size_t{64} << 20;
constexpr std::size_t kSmallPages = std::size_t{2} << 20;

// As much address space as the machine has memory: the range is only reserved, and a core
// dump or a look at the process's mappings then shows nothing larger than the machine. What
// does not fit comes from mimalloc's own mappings.
std::size_t RangeSize() noexcept {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) {
    return 0;
  }
  const auto bytes = static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize);
  return bytes / kAlignment * kAlignment;
}

// Under strict overcommit (mode 2) a reserved range is charged in full, whether it is touched
// or not, and would take that much from every other program's allowance.
bool OvercommitIsStrict() noexcept {
  const int fd = ::open("/proc/sys/vm/overcommit_memory", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  char mode = 0;
  const bool read = ::read(fd, &mode, 1) == 1;
  ::close(fd);
  return read && mode == '2';
}

// Valgrind serves every allocation from its own heap, so the range would go unused, and
// memcheck gives each of its pages a state of its own: most of a minute at every start.
bool UnderValgrind() noexcept {
#ifdef RUNNING_ON_VALGRIND
  return RUNNING_ON_VALGRIND != 0;
#else
  return false;
#endif
}

// Only system calls and mimalloc's own setup: nothing is initialized yet.
void ReserveHeap(int /*argc*/, char ** /*argv*/, char ** /*environment*/) {
  const std::size_t size = RangeSize();
  if (size < kAlignment || OvercommitIsStrict() || UnderValgrind()) {
    return;
  }
  void *mapped = ::mmap(nullptr, size + kAlignment, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) {
    return;
  }
  auto *first = static_cast<char *>(mapped);
  const auto address = reinterpret_cast<std::uintptr_t>(mapped);
  const std::size_t lead = ((address + kAlignment - 1) & ~std::uintptr_t{kAlignment - 1}) - address;
  char *start = first + lead;
  if (lead > 0) {
    ::munmap(first, lead);
  }
  ::munmap(start + size, kAlignment - lead);
  ::madvise(start + kSmallPages, size - kSmallPages, MADV_HUGEPAGE);
  // Given as not committed: mimalloc gives back to the system only what it committed itself.
  if (!mi_manage_os_memory(start, size, /*is_committed=*/false, /*is_large=*/false,
                           /*is_zero=*/true, /*numa_node=*/-1)) {
    ::munmap(start, size);
  }
}

[[gnu::used, gnu::section(".preinit_array")]] void (*const kReserveHeap)(int, char **,
                                                                         char **) = ReserveHeap;

// The standard's loop: a new-handler may free memory and ask for another try.
void *Allocate(std::size_t size) {
  for (;;) {
    if (void *block = mi_malloc(size)) {
      return block;
    }
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) {
      throw std::bad_alloc();
    }
    handler();
  }
}

void *AllocateAligned(std::size_t size, std::align_val_t alignment) {
  for (;;) {
    if (void *block = mi_malloc_aligned(size, static_cast<std::size_t>(alignment))) {
      return block;
    }
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) {
      throw std::bad_alloc();
    }
    handler();
  }
}

void *AllocateOrNull(std::size_t size) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

void *AllocateAlignedOrNull(std::size_t size, std::align_val_t alignment) noexcept {
  try {
    return AllocateAligned(size, alignment);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

} // namespace

// mimalloc finds a block's size and alignment from its address, so one free serves every form.
void *operator new(std::size_t size) {
  return Allocate(size);
}
void *operator new[](std::size_t size) {
  return Allocate(size);
}
void *operator new(std::size_t size, const std::nothrow_t & /*tag*/) noexcept {
  return AllocateOrNull(size);
}
void *operator new[](std::size_t size, const std::nothrow_t & /*tag*/) noexcept {
  return AllocateOrNull(size);
}
void *operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void *operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void *operator new(std::size_t size, std::align_val_t alignment,
                   const std::nothrow_t & /*tag*/) noexcept {
  return AllocateAlignedOrNull(size, alignment);
}
void *operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t & /*tag*/) noexcept {
  return AllocateAlignedOrNull(size, alignment);
}

void operator delete(void *block) noexcept {
  mi_free(block);
}
void operator delete[](void *block) noexcept {
  mi_free(block);
}
void operator delete(void *block, std::size_t /*size*/) noexcept {
  mi_free(block);
}
void operator delete[](void *block, std::size_t /*size*/) noexcept {
  mi_free(block);
}
void operator delete(void *block, const std::nothrow_t & /*tag*/) noexcept {
  mi_free(block);
}
void operator delete[](void *block, const std::nothrow_t & /*tag*/) noexcept {
  mi_free(block);
}
void operator delete(void *block, std::align_val_t /*alignment*/) noexcept {
  mi_free(block);
}
void operator delete[](void *block, std::align_val_t /*alignment*/) noexcept {
  mi_free(block);
}
void operator delete(void *block, std::size_t /*size*/, std::align_val_t /*alignment*/) noexcept {
  mi_free(block);
}
void operator delete[](void *block, std::size_t /*size*/, std::align_val_t /*alignment*/) noexcept {
  mi_free(block);
}
void operator delete(void *block, std::align_val_t /*alignment*/,
                     const std::nothrow_t & /*tag*/) noexcept {
  mi_free(block);
}
void operator delete[](void *block, std::align_val_t /*alignment*/,
                       const std::nothrow_t & /*tag*/) noexcept {
  mi_free(block);
}

// Mimalloc gives freed pages back only after a delay (25 ms, 500 ms for whole segments), and
// looks at the delay only when it allocates again: a session idle after a Clean would keep the
// pages. While a list is released the delays are zero, so that each page goes back as it is
// freed; only then, since at zero for the whole session every list that shrinks and grows
// again would pay for its pages anew (bench/README.md has the figures). The forced collection
// at the end gives back what became free before, of a list restored over for one.
namespace {
long pageDelay = 0;
long segmentDelay = 0;
} // namespace

ReturningFreedMemory::ReturningFreedMemory() noexcept {
  pageDelay = mi_option_get(mi_option_decommit_delay);
  segmentDelay = mi_option_get(mi_option_segment_decommit_delay);
  mi_option_set(mi_option_decommit_delay, 0);
  mi_option_set(mi_option_segment_decommit_delay, 0);
}

ReturningFreedMemory::~ReturningFreedMemory() {
  mi_collect(/*force=*/true);
  mi_option_set(mi_option_decommit_delay, pageDelay);
  mi_option_set(mi_option_segment_decommit_delay, segmentDelay);
}
