// Support: the global operator new and delete replaced by the counting, failing allocator, in
// the throwing and nothrow forms alike. Linking this file in is what makes the counters count.
#include "allocation_counts.h"

#include <cstddef>
#include <new>

using allocation_counts::Allocate;
using allocation_counts::AllocateAligned;
using allocation_counts::Release;

namespace {

// Tells the counters, before main, that they are fed.
const bool kInstalled = (allocation_counts::Installed(), true);

} // namespace

// Sends every replaceable form of operator new to Allocate or AllocateAligned and every form of
// operator delete to Release. The throwing forms turn a null result into std::bad_alloc, while the
// nothrow forms pass the null on. The deletes drop the size and alignment they receive, so Release
// has to manage with the pointer alone, whichever of the two functions the block came from. The
// forms belong together: a new left to the library would hand its memory to a Release that did not
// allocate it.
void *operator new(std::size_t size) {
  if (void *memory = Allocate(size)) {
    return memory;
  }
  throw std::bad_alloc();
}
void *operator new[](std::size_t size) {
  if (void *memory = Allocate(size)) {
    return memory;
  }
  throw std::bad_alloc();
}
// Null may be returned here because the form is noexcept: the new expression then skips the
// constructor and yields null itself.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  return Allocate(size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
  return Allocate(size);
}
// Chosen for types aligned more strictly than plain operator new guarantees.
void *operator new(std::size_t size, std::align_val_t alignment) {
  if (void *memory = AllocateAligned(size, alignment)) {
    return memory;
  }
  throw std::bad_alloc();
}
void *operator new[](std::size_t size, std::align_val_t alignment) {
  if (void *memory = AllocateAligned(size, alignment)) {
    return memory;
  }
  throw std::bad_alloc();
}
void *operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept {
  return AllocateAligned(size, alignment);
}
void *operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t &) noexcept {
  return AllocateAligned(size, alignment);
}

void operator delete(void *memory) noexcept {
  Release(memory);
}
void operator delete[](void *memory) noexcept {
  Release(memory);
}
void operator delete(void *memory, std::size_t) noexcept {
  Release(memory);
}
void operator delete[](void *memory, std::size_t) noexcept {
  Release(memory);
}
// A nothrow new expression calls this form when the constructor throws after the memory was
// obtained.
void operator delete(void *memory, const std::nothrow_t &) noexcept {
  Release(memory);
}
void operator delete[](void *memory, const std::nothrow_t &) noexcept {
  Release(memory);
}
void operator delete(void *memory, std::align_val_t) noexcept {
  Release(memory);
}
void operator delete[](void *memory, std::align_val_t) noexcept {
  Release(memory);
}
void operator delete(void *memory, std::size_t, std::align_val_t) noexcept {
  Release(memory);
}
void operator delete[](void *memory, std::size_t, std::align_val_t) noexcept {
  Release(memory);
}
void operator delete(void *memory, std::align_val_t, const std::nothrow_t &) noexcept {
  Release(memory);
}
void operator delete[](void *memory, std::align_val_t, const std::nothrow_t &) noexcept {
  Release(memory);
}
