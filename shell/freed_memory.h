// Memory that a session released goes back to the system: after a list is cleaned or restored
// over, so that a long session does not keep the pages of the largest list it ever held.
#pragma once

// Gives the heap's free pages back to the system. The C library's heap by default
// (freed_memory.cpp); a program that links another allocator defines its own (program_heap.cpp).
void ReturnFreedMemory() noexcept;
