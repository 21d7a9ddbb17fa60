// The flag of Ctrl-C during a command.
#include "command_interrupt.h"

#include <atomic>
#include <stringlist/string_list.h>

namespace command_interrupt {

namespace {

// One atomic flag that Raise sets, Raised reads and Lower clears; a Watched lends its address to
// the list operations while it lives.
stringlist::InterruptFlag raised{false};

} // namespace

void Raise() noexcept {
  // Relaxed order suffices: no other data is published through the flag.
  raised.store(true, std::memory_order_relaxed);
}

bool Raised() noexcept {
  return raised.load(std::memory_order_relaxed);
}

void Lower() noexcept {
  raised.store(false, std::memory_order_relaxed);
}

Watched::Watched() noexcept {
  stringlist::SetInterruptFlag(&raised);
}

Watched::~Watched() {
  stringlist::SetInterruptFlag(nullptr);
}

} // namespace command_interrupt
