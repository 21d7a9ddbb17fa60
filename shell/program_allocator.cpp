// The program's allocator: every form of operator new and delete, over mimalloc's malloc and
// free. Only the program links this file; the library leaves the allocator to whoever links it.
//
// Debian's mimalloc is built as C, and the operator new it exports aborts when memory runs out
// and no new-handler is installed, where node creation and the rows count on std::bad_alloc
// (or nullptr from the nothrow forms) to report the failure and go on. Defining the operators
// in the program takes them from it.
#include <cstddef>
#include <mimalloc.h>
#include <new>

namespace {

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
