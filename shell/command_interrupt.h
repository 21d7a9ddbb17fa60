// Ctrl-C while a command runs: the flag that the interrupt's handler raises, at which the long
// list operations (stringlist::SetInterruptFlag) and the self tests end at their next safe
// point, and which the session lowers once it has told that a command was interrupted.
#pragma once

namespace command_interrupt {

// Safe in a signal handler.
void Raise() noexcept;
// Whether an interrupt came since the flag was last lowered.
bool Raised() noexcept;
void Lower() noexcept;

// While one lives, the list operations of this thread end at the flag (and so do the self
// tests, which look at the same flag); before it came and after it ends, nothing ends them.
class Watched {
public:
  Watched() noexcept;
  ~Watched();
  Watched(const Watched &) = delete;
  Watched &operator=(const Watched &) = delete;
};

} // namespace command_interrupt
