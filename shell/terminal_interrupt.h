// Ctrl-C at a terminal: the interrupt signal is caught and kept until a read takes it, so that it
// never ends the program and never cuts a running command short.
#pragma once

#include <csignal>

class Interrupts {
public:
  // Catches SIGINT for the life of the object; the disposition before comes back after it. One
  // object at a time.
  Interrupts();
  ~Interrupts();
  Interrupts(const Interrupts &) = delete;
  Interrupts &operator=(const Interrupts &) = delete;

  // Whether SIGINT is caught; when it could not be, it keeps its old effect.
  bool Ready() const noexcept { return installed_; }
  // Readable while an interrupt has come and not been taken: to be waited on beside the keys.
  int Descriptor() const noexcept { return readEnd_; }
  // Takes the interrupts that came so far; whether there were any.
  bool Take() noexcept;

private:
  int readEnd_ = -1;
  int writeEnd_ = -1;
  bool installed_ = false;
  struct sigaction previous_ {};
};

// What waiting for a key at a terminal came to.
enum class KeyWait {
  kKey,         // a key is there to read, or an end or error that the read will tell
  kInterrupted, // an interrupt came (now or since it was last taken)
  kSignal,      // another signal came: the program was continued, the window resized, ...
  kError,
};

// Waits until `keys` has input, an interrupt comes or another signal is caught; an interrupt
// that came before counts at once.
KeyWait WaitForKey(int keys, const Interrupts &interrupts);
