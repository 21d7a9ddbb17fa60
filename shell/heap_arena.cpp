// The program's heap on mimalloc: one range reserved at start, which the allocator takes its
// segments from, advised for transparent huge pages beyond its first 2 MiB.
//
// A list of a million short texts takes some 60 MiB. On 4 KiB pages that is 15000 page
// faults, which cost as much as the rest of a restore of it; on 2 MiB pages it is 30 faults.
// The first 2 MiB stay on small pages: a short session touches a few dozen of them, fewer than
// clearing one huge page would cost.
//
// Mimalloc takes its first segment at the first allocation, which the C++ runtime makes
// before main, and fills that segment before it looks at a range added later. A function in
// .preinit_array runs before the program's and every shared library's initialization, so the
// range is there for the first segment. Where it cannot or should not be mapped (an
// address-space limit, strict overcommit, valgrind), mimalloc maps its memory as it always
// does.
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <mimalloc.h>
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
  if (!mi_manage_os_memory(start, size, /*is_committed=*/true, /*is_large=*/false,
                           /*is_zero=*/true, /*numa_node=*/-1)) {
    ::munmap(start, size);
  }
}

[[gnu::used, gnu::section(".preinit_array")]] void (*const kReserveHeap)(int, char **,
                                                                         char **) = ReserveHeap;

} // namespace
