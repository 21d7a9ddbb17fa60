// Memory that a session releases goes back to the system when a list is cleaned, assigned to
// or restored over, so that a long session does not keep the pages of the largest list it ever
// held.
#pragma once

// While one lives, memory that the lists release goes back to the system, at the latest when
// it ends. The C library's heap by default (freed_memory.cpp); a program that links another
// allocator defines the two functions for it (program_heap.cpp).
class ReturningFreedMemory {
public:
  ReturningFreedMemory() noexcept;
  ~ReturningFreedMemory();
  ReturningFreedMemory(const ReturningFreedMemory &) = delete;
  ReturningFreedMemory &operator=(const ReturningFreedMemory &) = delete;
};
