// The default return of freed memory, for the C library's heap. Weak, so that the program's
// own definition for its allocator (program_heap.cpp) takes its place at link time, while the
// tests, which link the rows without the program's heap, get this one.
#include "freed_memory.h"

#include <malloc.h>

[[gnu::weak]] void ReturnFreedMemory() noexcept {
  ::malloc_trim(0);
}
