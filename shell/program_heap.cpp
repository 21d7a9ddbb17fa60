// The program's heap: mimalloc in one range reserved at start, and the C library's allocator
// for what does not fit there. Every form of operator new and delete, the range, and the return
// of freed memory. Only the program links this file (STRINGLIST_MIMALLOC is its one switch); the
// library leaves the allocator to whoever links it.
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
// Mimalloc takes no memory of its own beyond the range: it hands out 32 MiB segments, and
// under an address-space or data limit of a few dozen MiB it could map none, and every
// allocation, those of the C++ runtime before main too, would fail. So the range is as large
// as the machine's memory, or what a limit leaves less a margin, and whatever mimalloc cannot
// place in it, or all of it where there is no range (a limit that leaves less than a segment,
// strict overcommit, a valgrind tool that serves the heap), comes from the C library's
// allocator; a block's address says which of the two frees it. The C library keeps malloc
// (shell/CMakeLists.txt links it ahead of mimalloc, whose library exports one too), so that
// the C++ runtime, libedit and the C library itself allocate as a program without mimalloc
// does.
//
// Mimalloc takes its first segment at the first allocation, which the C++ runtime makes
// before main. A function in .preinit_array runs before the program's and every shared
// library's initialization, so the range is there for it.
#include "freed_memory.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <mimalloc.h>
#include <new>
#include <string_view>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Mimalloc finds a block's segment by masking its address, so segments, and the range that
// they are cut from, are aligned to their size.
constexpr std::size_t kSegment = std::size_t{32} << 20;
constexpr std::size_t kSmallPages = std::size_t{2} << 20;
// Under a limit, what the range leaves for the stack and for what the C library and the C++
// runtime allocate before the first prompt.
constexpr std::size_t kMargin = std::size_t{4} << 20;

// The range that mimalloc allocates in, empty when there is none. Set once, before any
// allocation.
std::uintptr_t heapStart = 0;
std::size_t heapSize = 0;

// Where mimalloc found the range full. Mimalloc that finds no room collects its whole heap
// before it gives up (some 6 us for 60 MiB of heap): asked on every allocation once a limit had
// filled the range, it made a session near the limit 40 times slower than the program on the
// C library alone (bench/README.md). So each size that it failed for, rounded as it rounds
// sizes, goes to the C library until a block of that size goes back into the range, or blocks
// of any size worth one of its 64 KiB pages, which may have emptied a page that any size can
// take. While no size is kept, an allocation asks mimalloc alone and a release looks at one
// flag. Atomic only so that no thread could race on them: a relaxed load or store costs what a
// plain one does, and the rest is off that path.
constexpr std::size_t kPageOfBlocks = std::size_t{64} << 10;
std::atomic<bool> askMimalloc{false}; // there is a range, and no size is kept as full
std::atomic<std::uint64_t> fullSizes{0};
std::atomic<std::size_t> freedSinceFull{0};

bool InHeapRange(const void *block) noexcept {
  return reinterpret_cast<std::uintptr_t>(block) - heapStart < heapSize;
}

// The machine's memory: the range is only reserved, and a core dump or a look at the
// process's mappings then shows nothing larger than the machine.
std::size_t PhysicalMemory() noexcept {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) {
    return 0;
  }
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize);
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

// Valgrind's tools that check or profile the heap (memcheck, massif, dhat, helgrind, drd)
// serve malloc and operator new from a heap of their own, through a library that each names in
// the program's LD_PRELOAD (vgpreload_TOOL-PLATFORM.so, beside vgpreload_core that every tool
// preloads): blocks from the range would be hidden from them, and memcheck gives each of its
// pages a state of its own, most of a minute at every start. The tools that count instructions
// (callgrind, cachegrind) keep the range, and measure what a run without them does. The sign
// is read at run time, as the node stock reads memcheck's, so that it needs nothing of valgrind
// where the program is built; from the environment that the program was given, since getenv
// sees none before the C library's own initialization.
bool ValgrindServesTheHeap(char **environment) noexcept {
  constexpr std::string_view kVariable = "LD_PRELOAD=";
  constexpr std::string_view kToolLibrary = "vgpreload_";
  for (char **entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view setting = *entry;
    if (!setting.starts_with(kVariable)) {
      continue;
    }
    for (std::size_t at = setting.find(kToolLibrary); at != std::string_view::npos;
         at = setting.find(kToolLibrary, at + 1)) {
      if (!setting.substr(at + kToolLibrary.size()).starts_with("core-")) {
        return true;
      }
    }
  }
  return false;
}

// What the process has mapped, in bytes: all of it, and what the data limit counts (the
// writable private mappings, and the stack with them). From /proc/self/statm, which gives
// both in pages; false when it cannot be read.
bool ReadMapped(std::size_t &all, std::size_t &data) noexcept {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  char text[128];
  const ssize_t length = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (length <= 0) {
    return false;
  }
  // size resident shared text lib data dirty
  std::size_t fields[6] = {};
  std::size_t field = 0;
  for (ssize_t at = 0; at < length && field < 6; ++at) {
    if (text[at] >= '0' && text[at] <= '9') {
      fields[field] = fields[field] * 10 + static_cast<std::size_t>(text[at] - '0');
    } else if (text[at] == ' ') {
      ++field;
    }
  }
  if (field < 5) {
    return false;
  }
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  all = fields[0] * page;
  data = fields[5] * page;
  return true;
}

// The limit on `resource`, SIZE_MAX for none.
std::size_t LimitOn(int resource) noexcept {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return SIZE_MAX;
  }
  return limit.rlim_cur;
}

// The size to reserve: the machine's memory, or less what the address-space and data limits
// leave, less the margin.
std::size_t RangeToReserve() noexcept {
  const std::size_t machine = PhysicalMemory();
  const std::size_t addressSpace = LimitOn(RLIMIT_AS);
  const std::size_t data = LimitOn(RLIMIT_DATA);
  if (addressSpace == SIZE_MAX && data == SIZE_MAX) {
    return machine;
  }
  std::size_t mappedAll = 0;
  std::size_t mappedData = 0;
  if (!ReadMapped(mappedAll, mappedData)) {
    return 0;
  }
  const auto leftBy = [](std::size_t limit, std::size_t used) {
    return limit > used ? limit - used : 0;
  };
  const std::size_t left = std::min(leftBy(addressSpace, mappedAll), leftBy(data, mappedData));
  return std::min(machine, left > kMargin ? left - kMargin : 0);
}

// How far `address` lies past the segment boundary below it.
std::size_t PastSegment(const char *address) noexcept {
  return reinterpret_cast<std::uintptr_t>(address) % kSegment;
}

char *Map(char *hint, std::size_t size) noexcept {
  void *mapped = ::mmap(hint, size, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return mapped == MAP_FAILED ? nullptr : static_cast<char *>(mapped);
}

void Unmap(char *start, std::size_t size) noexcept {
  if (size != 0) {
    ::munmap(start, size);
  }
}

// Maps `size` bytes and keeps the whole segments inside, from a segment boundary on: their
// start and size, or nullptr when not even one fits. Never more than `size` is asked for,
// which may be all that a limit leaves: a mapping that does not start on a boundary is given
// back and asked for again from the boundary below it, which the kernel grants where nothing
// lies there (it places mappings downwards, below the earlier ones), and else places it where
// it likes.
char *MapSegments(std::size_t size, std::size_t &segments) noexcept {
  char *first = Map(nullptr, size);
  if (first != nullptr && PastSegment(first) != 0) {
    Unmap(first, size);
    first = Map(first - PastSegment(first), size);
  }
  if (first == nullptr) {
    return nullptr;
  }
  const std::size_t lead = (kSegment - PastSegment(first)) % kSegment;
  segments = size > lead ? (size - lead) / kSegment * kSegment : 0;
  if (segments == 0) {
    Unmap(first, size);
    return nullptr;
  }
  Unmap(first, lead);
  Unmap(first + lead + segments, size - lead - segments);
  return first + lead;
}

// Only system calls and mimalloc's own setup: nothing is initialized yet.
void ReserveHeap(int /*argc*/, char ** /*argv*/, char **environment) {
  // Mimalloc maps nothing of its own: its blocks lie in the range, or there are none.
  mi_option_set(mi_option_limit_os_alloc, 1);
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t size = RangeToReserve() / page * page;
  if (size < kSegment || OvercommitIsStrict() || ValgrindServesTheHeap(environment)) {
    return;
  }
  std::size_t segments = 0;
  char *range = MapSegments(size, segments);
  if (range == nullptr) {
    return;
  }
  ::madvise(range + kSmallPages, segments - kSmallPages, MADV_HUGEPAGE);
  // Given as not committed: mimalloc gives back to the system only what it committed itself.
  if (!mi_manage_os_memory(range, segments, /*is_committed=*/false, /*is_large=*/false,
                           /*is_zero=*/true, /*numa_node=*/-1)) {
    Unmap(range, segments);
    return;
  }
  heapStart = reinterpret_cast<std::uintptr_t>(range);
  heapSize = segments;
  askMimalloc.store(true, std::memory_order_relaxed);
}

[[gnu::used, gnu::section(".preinit_array")]] void (*const kReserveHeap)(int, char **,
                                                                         char **) = ReserveHeap;

// What the range cannot hold, out of line: the range's path is the one every allocation
// takes while it has room, and stays as short as a call of mimalloc alone.
[[gnu::cold, gnu::noinline]] void *FromTheCLibrary(std::size_t size) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}

[[gnu::cold, gnu::noinline]] void *FromTheCLibrary(std::size_t size,
                                                   std::size_t alignment) noexcept {
  // aligned_alloc takes whole multiples of the alignment.
  const std::size_t rounded =
      size / alignment * alignment + (size % alignment == 0 ? 0 : alignment);
  return rounded < size ? nullptr
                        : std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
}

// The bit of the sizes that mimalloc rounds `size` to: one for each size up to 896 bytes, one
// for all larger.
std::uint64_t SizeBit(std::size_t size) noexcept {
  return std::uint64_t{1} << std::min<std::size_t>(mi_good_size(size) / 16, 63);
}

// Mimalloc had no block of `size` with every size open.
[[gnu::cold, gnu::noinline]] void FoundFull(std::size_t size) noexcept {
  freedSinceFull.store(0, std::memory_order_relaxed);
  fullSizes.fetch_or(SizeBit(size), std::memory_order_relaxed);
  askMimalloc.store(false, std::memory_order_relaxed);
}

// While some size is kept: the range for a size that is not.
template <typename FromRange>
[[gnu::cold, gnu::noinline]] void *FromTheFullRange(std::size_t size,
                                                    FromRange fromRange) noexcept {
  const std::uint64_t bit = SizeBit(size);
  if ((fullSizes.load(std::memory_order_relaxed) & bit) != 0) {
    return nullptr;
  }
  void *block = fromRange();
  if (block == nullptr) {
    fullSizes.fetch_or(bit, std::memory_order_relaxed);
  }
  return block;
}

// A block that goes back while some size is kept: its own size is not any more.
[[gnu::cold, gnu::noinline]] void GivenBackToTheFullRange(const void *block) noexcept {
  const std::size_t size = mi_usable_size(block);
  const std::uint64_t bit = SizeBit(size);
  const std::uint64_t left = fullSizes.fetch_and(~bit, std::memory_order_relaxed) & ~bit;
  if (left == 0 ||
      freedSinceFull.fetch_add(size, std::memory_order_relaxed) + size >= kPageOfBlocks) {
    fullSizes.store(0, std::memory_order_relaxed);
    askMimalloc.store(true, std::memory_order_relaxed);
  }
}

// A block from the range, or else from the C library; nullptr when neither has one.
void *TakeBlock(std::size_t size) noexcept {
  if (askMimalloc.load(std::memory_order_relaxed)) [[likely]] {
    if (void *block = mi_malloc(size)) [[likely]] {
      return block;
    }
    FoundFull(size);
  } else if (void *block = FromTheFullRange(size, [size] { return mi_malloc(size); })) {
    return block;
  }
  return FromTheCLibrary(size);
}

void *TakeAlignedBlock(std::size_t size, std::align_val_t alignment) noexcept {
  const auto align = static_cast<std::size_t>(alignment);
  if (askMimalloc.load(std::memory_order_relaxed)) [[likely]] {
    if (void *block = mi_malloc_aligned(size, align)) [[likely]] {
      return block;
    }
    FoundFull(size);
  } else if (void *block =
                 FromTheFullRange(size, [size, align] { return mi_malloc_aligned(size, align); })) {
    return block;
  }
  return FromTheCLibrary(size, align);
}

void GiveBack(void *block) noexcept {
  if (InHeapRange(block)) [[likely]] {
    if (!askMimalloc.load(std::memory_order_relaxed)) [[unlikely]] {
      GivenBackToTheFullRange(block);
    }
    mi_free(block);
  } else {
    std::free(block);
  }
}

// The standard's loop: a new-handler may free memory and ask for another try.
void *Allocate(std::size_t size) {
  for (;;) {
    if (void *block = TakeBlock(size)) [[likely]] {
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
    if (void *block = TakeAlignedBlock(size, alignment)) [[likely]] {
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

// Both allocators find a block's size and alignment from its address, so one release serves
// every form.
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
  GiveBack(block);
}
void operator delete[](void *block) noexcept {
  GiveBack(block);
}
void operator delete(void *block, std::size_t /*size*/) noexcept {
  GiveBack(block);
}
void operator delete[](void *block, std::size_t /*size*/) noexcept {
  GiveBack(block);
}
void operator delete(void *block, const std::nothrow_t & /*tag*/) noexcept {
  GiveBack(block);
}
void operator delete[](void *block, const std::nothrow_t & /*tag*/) noexcept {
  GiveBack(block);
}
void operator delete(void *block, std::align_val_t /*alignment*/) noexcept {
  GiveBack(block);
}
void operator delete[](void *block, std::align_val_t /*alignment*/) noexcept {
  GiveBack(block);
}
void operator delete(void *block, std::size_t /*size*/, std::align_val_t /*alignment*/) noexcept {
  GiveBack(block);
}
void operator delete[](void *block, std::size_t /*size*/, std::align_val_t /*alignment*/) noexcept {
  GiveBack(block);
}
void operator delete(void *block, std::align_val_t /*alignment*/,
                     const std::nothrow_t & /*tag*/) noexcept {
  GiveBack(block);
}
void operator delete[](void *block, std::align_val_t /*alignment*/,
                       const std::nothrow_t & /*tag*/) noexcept {
  GiveBack(block);
}

// Mimalloc gives freed pages back only after a delay (25 ms, 500 ms for whole segments), and
// looks at the delay only when it next takes a page from the same segment: a session idle
// after a Clean would keep the pages. While a list is released the delays are zero, so that
// each page goes back as it is freed; only then, since at zero for the whole session every list
// that shrinks and grows again would pay for its pages anew (bench/README.md has the figures).
// The forced collection at the end frees the pages that the scope emptied and mimalloc still
// kept for its next allocations, and gives back whole free segments; pages emptied before the
// scope, in a segment still in use, it leaves to their delay as above. So every row that
// releases many elements does it inside the scope (Clean, assignment, restore, the self
// tests). The C library's heap, with what the range could not hold, is trimmed as in a program
// without mimalloc.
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
  ::malloc_trim(0);
  mi_option_set(mi_option_decommit_delay, pageDelay);
  mi_option_set(mi_option_segment_decommit_delay, segmentDelay);
}
