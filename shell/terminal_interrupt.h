// Ctrl-C at a terminal: the interrupt signal is caught and kept until a read takes it, so that it
// never ends the program; a command that runs when it comes ends at its next safe point. While a
// line is edited, the other signals the editor must answer are kept the same way, to be answered
// between two keys.
#pragma once

#include "command_interrupt.h"

#include <array>
#include <csignal>
#include <cstddef>
#include <optional>
#include <signal.h>
#include <sys/types.h>

class Interrupts {
public:
  // Catches SIGINT for the life of the object; the disposition before comes back after it. One
  // object at a time. The signal raises the flag of a running command (command_interrupt.h),
  // which the list operations look at meanwhile, and which a read that takes the interrupt
  // lowers. A system call that the signal interrupts fails with EINTR: a store or restore that
  // waits on a FIFO ends so, and every other wait of the program tries again.
  Interrupts();
  ~Interrupts();
  Interrupts(const Interrupts &) = delete;
  Interrupts &operator=(const Interrupts &) = delete;

  // Whether SIGINT is caught; when it could not be, it keeps its old effect.
  bool Ready() const noexcept { return installed_; }
  // Readable once a kept signal has come: to be waited on beside the keys.
  int Descriptor() const noexcept { return readEnd_; }
  // Takes the interrupts that came so far; whether there were any.
  bool Take() noexcept { return Take(SIGINT); }
  // Takes `signal` if it came since it was last taken; other kept signals stay.
  bool Take(int signal) noexcept;
  // Whether `signal` came and is not taken yet.
  bool Pending(int signal) noexcept;
  // Whether any kept signal came and is not taken yet.
  bool AnyPending() noexcept;

private:
  // Moves what the handler marked into `pending_`; only ever called outside the handler.
  void Collect() noexcept;

  int readEnd_ = -1;
  int writeEnd_ = -1;
  bool installed_ = false;
  std::array<bool, NSIG> pending_{};
  struct sigaction previous_ {};
  std::optional<command_interrupt::Watched> watched_; // while SIGINT is caught
};

// The signals that a line being edited answers itself, so that the terminal is in its own line
// mode whenever the program stops or ends: a stop asked for at the terminal (Ctrl-Z), being
// continued, a new window size, and every signal that ends the program by default and can be
// caught. Those that come from outside (SIGHUP, SIGTERM, SIGUSR1, SIGALRM, ...) are kept in the
// interrupts' pipe for the object's life and answered between two keys; those that a fault
// raises (SIGSEGV, SIGABRT, ...) cannot wait for the next key, and put the terminal's modes from
// before the line back at once, then end the program. Only signals at their default are caught:
// one that is ignored or handled stays so. When the object ends, the dispositions before come
// back, and a stop or an end that came and was not answered takes its default effect then.
class EditingSignals {
public:
  // `terminal` is where the line is edited, whose modes the faults put back; -1 for none.
  explicit EditingSignals(Interrupts &interrupts, int terminal = -1);
  ~EditingSignals();
  EditingSignals(const EditingSignals &) = delete;
  EditingSignals &operator=(const EditingSignals &) = delete;

  // Stops the program as SIGTSTP would, and returns once it goes on; whether it was continued
  // (a stop is dropped by the system when nobody could continue the program). Stops asked for
  // before are this one.
  bool StopHere() noexcept;
  // Whether a signal came that ends the program.
  bool EndAsked() noexcept;

  // Whether `signal` ends the program by default and is answered between two keys.
  static bool EndsWhenKept(int signal) noexcept;
  // Whether `signal` ends the program by default and is raised by a fault.
  static bool EndsAFault(int signal) noexcept;

private:
  void Catch(int signal, const struct sigaction &action) noexcept;

  Interrupts &interrupts_;
  std::array<struct sigaction, NSIG> previous_{};
  std::array<bool, NSIG> caught_{};
};

// What waiting for a key at a terminal came to.
enum class KeyWait {
  kKey,         // a key is there to read, or an end or error that the read will tell
  kInterrupted, // an interrupt came (now or since it was last taken)
  kSignal,      // another signal came: the program was continued, the window resized, ...
  kError,
};

// Opens the terminal that `fd` is on once more, as an open file of the program's own, with
// `flags` (O_RDONLY or O_WRONLY, O_NONBLOCK): its file status flags are then the program's
// alone, whatever another program sharing `fd` sets or clears. -1 when it cannot be opened (no
// terminal, no name for it here, no permission).
int OpenOwnTerminalFile(int fd, int flags) noexcept;

// The keys of a terminal, read without waiting. The terminal's open file that the program was
// given is shared with the shell that started it: a flag set on it would be the shell's too, and
// stay so if the program were killed. The keys are read through an open file of the program's
// own instead, which never waits.
class TerminalKeys {
public:
  explicit TerminalKeys(int keys) noexcept;
  ~TerminalKeys();
  TerminalKeys(const TerminalKeys &) = delete;
  TerminalKeys &operator=(const TerminalKeys &) = delete;

  // What to wait on for keys.
  int Descriptor() const noexcept { return own_ >= 0 ? own_ : keys_; }
  // Reads what the terminal holds, without waiting for more: -1 with EAGAIN when nothing is
  // there. The terminal drops the keys typed ahead as Ctrl-C or Ctrl-Z comes, so keys that a
  // wait saw may be gone when they are read, and a read that waited then would wait for the
  // next key.
  ssize_t ReadWithoutWaiting(char *bytes, std::size_t size) const noexcept;

private:
  int keys_;
  int own_ = -1; // the program's own open file of the terminal, when it could be opened
};

// Waits until `keys` has input, an interrupt comes or another signal is caught; an interrupt
// or a kept signal that came before counts at once.
KeyWait WaitForKey(int keys, Interrupts &interrupts);
