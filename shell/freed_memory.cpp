// The default return of freed memory, for the C library's heap. Weak, so that the program's
// own definitions for its allocator (program_heap.cpp) take their place at link time, while
// the tests, which link the rows without the program's heap, get these.
#include "freed_memory.h"

#include <malloc.h>

[[gnu::weak]] ReturningFreedMemory::ReturningFreedMemory() noexcept = default;

[[gnu::weak]] ReturningFreedMemory::~ReturningFreedMemory() {
  ::malloc_trim(0);
}
