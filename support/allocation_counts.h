// Support, inside the allocation counters: what the replaced operator new and delete call.
#pragma once

#include <cstddef>
#include <new>

namespace allocation_counts {

// The replaced operator new is linked in: FailAllocation can work.
void Installed() noexcept;
// Counts an allocation and makes it, unless a FailAllocation makes this one fail; null then.
void *Allocate(std::size_t size) noexcept;
void *AllocateAligned(std::size_t size, std::align_val_t alignment) noexcept;
// Counts a release and makes it; null is ignored.
void Release(void *memory) noexcept;

} // namespace allocation_counts
