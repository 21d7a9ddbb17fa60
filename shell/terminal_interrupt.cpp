// Signals kept for the reads at a terminal: a handler only marks the signal and writes a byte
// into a pipe, which a wait for keys sees at once, however close to the wait the signal came.
#include "terminal_interrupt.h"

#include "command_interrupt.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <initializer_list>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace {

volatile std::sig_atomic_t wakeWriteEnd = -1;
// Set by the handler, cleared by Collect.
volatile std::sig_atomic_t caught[NSIG];

extern "C" void KeepSignal(int signal) {
  const int savedErrno = errno;
  caught[signal] = 1;
  if (signal == SIGINT) {
    command_interrupt::Raise(); // for a command that runs: it ends at its next safe point
  }
  const char mark = 'k';
  // A full pipe wakes the wait all the same; the mark above is what counts.
  [[maybe_unused]] const ssize_t written = write(wakeWriteEnd, &mark, 1);
  errno = savedErrno;
}

// Whether the call that a kept signal interrupts fails with EINTR or goes on.
enum class Interrupted { kFails, kGoesOn };

struct sigaction Keeping(Interrupted call) noexcept {
  struct sigaction action {};
  action.sa_handler = KeepSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = call == Interrupted::kGoesOn ? SA_RESTART : 0;
  return action;
}

} // namespace

Interrupts::Interrupts() {
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    return;
  }
  readEnd_ = ends[0];
  writeEnd_ = ends[1];
  for (volatile std::sig_atomic_t &mark : caught) {
    mark = 0;
  }
  wakeWriteEnd = writeEnd_;
  // Ctrl-C ends a store or restore that waits on a FIFO or a slow device: the call it waits in
  // fails. The program's other waits go on after EINTR, its writes are whole all the same.
  const struct sigaction action = Keeping(Interrupted::kFails);
  installed_ = sigaction(SIGINT, &action, &previous_) == 0;
  if (installed_) {
    watched_.emplace();
  }
}

Interrupts::~Interrupts() {
  if (installed_) {
    sigaction(SIGINT, &previous_, nullptr);
  }
  wakeWriteEnd = -1;
  for (const int end : {readEnd_, writeEnd_}) {
    if (end >= 0) {
      close(end);
    }
  }
}

// The pipe is emptied before the marks are read: a signal that comes in between leaves a byte
// that wakes one wait for nothing, and is never lost.
void Interrupts::Collect() noexcept {
  char bytes[64];
  while (readEnd_ >= 0 && read(readEnd_, bytes, sizeof bytes) > 0) {
  }
  for (int signal = 1; signal < NSIG; ++signal) {
    if (caught[signal] != 0) {
      caught[signal] = 0;
      pending_[static_cast<std::size_t>(signal)] = true;
    }
  }
}

bool Interrupts::Take(int signal) noexcept {
  if (signal == SIGINT) {
    command_interrupt::Lower(); // a read has taken it: no command that follows is interrupted
  }
  Collect();
  return std::exchange(pending_[static_cast<std::size_t>(signal)], false);
}

bool Interrupts::Pending(int signal) noexcept {
  Collect();
  return pending_[static_cast<std::size_t>(signal)];
}

bool Interrupts::AnyPending() noexcept {
  Collect();
  return std::any_of(pending_.begin(), pending_.end(), [](bool pending) { return pending; });
}

namespace {

// The terminal whose modes a fault puts back, and those modes, for the handler below.
volatile std::sig_atomic_t faultTerminal = -1;
termios faultModes{};

// Only async-signal-safe calls. With SA_RESETHAND the signal is at its default again: raised
// once more it ends the program as soon as this returns, and a fault that returns here faults
// again and ends it all the same.
extern "C" void PutModesBackAndEnd(int signal) {
  const int terminal = faultTerminal;
  if (terminal >= 0) {
    tcsetattr(terminal, TCSANOW, &faultModes);
  }
  raise(signal);
}

bool AnsweredBetweenKeys(int signal) noexcept {
  return signal == SIGTSTP || signal == SIGCONT || signal == SIGWINCH ||
         EditingSignals::EndsWhenKept(signal);
}

bool AtDefault(int signal) noexcept {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL;
}

} // namespace

bool EditingSignals::EndsWhenKept(int signal) noexcept {
  switch (signal) {
  case SIGHUP:
  case SIGQUIT:
  case SIGUSR1:
  case SIGUSR2:
  case SIGPIPE:
  case SIGALRM:
  case SIGTERM:
  case SIGXCPU:
  case SIGXFSZ:
  case SIGVTALRM:
  case SIGPROF:
  case SIGIO:
#ifdef SIGSTKFLT
  case SIGSTKFLT:
#endif
#ifdef SIGPWR
  case SIGPWR:
#endif
    return true;
  default:
    return signal >= SIGRTMIN && signal <= SIGRTMAX;
  }
}

bool EditingSignals::EndsAFault(int signal) noexcept {
  switch (signal) {
  case SIGILL:
  case SIGTRAP:
  case SIGABRT:
  case SIGBUS:
  case SIGFPE:
  case SIGSEGV:
  case SIGSYS:
    return true;
  default:
    return false;
  }
}

EditingSignals::EditingSignals(Interrupts &interrupts, int terminal) : interrupts_(interrupts) {
  if (terminal >= 0 && tcgetattr(terminal, &faultModes) == 0) {
    faultTerminal = terminal;
    struct sigaction fault {};
    fault.sa_handler = PutModesBackAndEnd;
    sigemptyset(&fault.sa_mask);
    fault.sa_flags = SA_RESETHAND;
    for (int signal = 1; signal < NSIG; ++signal) {
      if (EndsAFault(signal) && AtDefault(signal)) {
        Catch(signal, fault);
      }
    }
  }
  if (!interrupts.Ready()) {
    return; // nowhere to keep the others: they keep their own effects
  }
  // Whatever these signals interrupt goes on: a command's writes and reads are not cut short.
  const struct sigaction action = Keeping(Interrupted::kGoesOn);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (AnsweredBetweenKeys(signal) && AtDefault(signal)) {
      Catch(signal, action);
    }
  }
}

EditingSignals::~EditingSignals() {
  for (int signal = 1; signal < NSIG; ++signal) {
    const auto at = static_cast<std::size_t>(signal);
    if (caught_[at]) {
      sigaction(signal, &previous_[at], nullptr);
    }
  }
  faultTerminal = -1;
  // Back at their defaults: what the editor did not answer has its effect now, with the
  // terminal in its own line mode again.
  if (interrupts_.Take(SIGTSTP)) {
    raise(SIGTSTP);
  }
  for (int signal = 1; signal < NSIG; ++signal) {
    if (EndsWhenKept(signal) && interrupts_.Take(signal)) {
      raise(signal);
    }
  }
  interrupts_.Take(SIGCONT);
  interrupts_.Take(SIGWINCH);
}

void EditingSignals::Catch(int signal, const struct sigaction &action) noexcept {
  const auto at = static_cast<std::size_t>(signal);
  caught_[at] = sigaction(signal, &action, &previous_[at]) == 0;
}

bool EditingSignals::StopHere() noexcept {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigset_t before;
  sigprocmask(SIG_BLOCK, &stop, &before);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  struct sigaction ours {};
  sigaction(SIGTSTP, &fallback, &ours);
  // Held until the mask opens, so that a Ctrl-Z pressed meanwhile is the same stop.
  raise(SIGTSTP);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  interrupts_.Take(SIGTSTP);
  return interrupts_.Take(SIGCONT);
}

bool EditingSignals::EndAsked() noexcept {
  for (int signal = 1; signal < NSIG; ++signal) {
    if (EndsWhenKept(signal) && interrupts_.Pending(signal)) {
      return true;
    }
  }
  return false;
}

int OpenOwnTerminalFile(int fd, int flags) noexcept {
  char name[PATH_MAX];
  if (ttyname_r(fd, name, sizeof name) != 0) {
    return -1;
  }
  const int own = open(name, flags | O_NOCTTY | O_CLOEXEC);
  struct stat given {};
  struct stat opened {};
  const bool same = own >= 0 && fstat(fd, &given) == 0 && fstat(own, &opened) == 0 &&
                    given.st_rdev == opened.st_rdev;
  if (own >= 0 && !same) {
    close(own);
    return -1;
  }
  return own;
}

TerminalKeys::TerminalKeys(int keys) noexcept
    : keys_(keys), own_(OpenOwnTerminalFile(keys, O_RDONLY | O_NONBLOCK)) {}

TerminalKeys::~TerminalKeys() {
  if (own_ >= 0) {
    close(own_);
  }
}

ssize_t TerminalKeys::ReadWithoutWaiting(char *bytes, std::size_t size) const noexcept {
  if (own_ >= 0) {
    return read(own_, bytes, size);
  }
  // A terminal that could not be opened again (one that another user handed over, say) is
  // read only when it holds keys. Keys dropped in between by Ctrl-C leave the read waiting
  // until the interrupt ends it.
  pollfd ready{keys_, POLLIN, 0};
  if (poll(&ready, 1, 0) == 0) {
    errno = EAGAIN;
    return -1;
  }
  return read(keys_, bytes, size);
}

namespace {

// What the kept signals end a wait with, an interrupt before any other; none when none came.
std::optional<KeyWait> KeptSignal(Interrupts &interrupts) noexcept {
  if (interrupts.Pending(SIGINT)) {
    return KeyWait::kInterrupted;
  }
  if (interrupts.AnyPending()) {
    return KeyWait::kSignal;
  }
  return std::nullopt;
}

} // namespace

KeyWait WaitForKey(int keys, Interrupts &interrupts) {
  if (const std::optional<KeyWait> kept = KeptSignal(interrupts)) {
    return *kept;
  }
  pollfd waits[2] = {{keys, POLLIN, 0}, {interrupts.Descriptor(), POLLIN, 0}};
  const int ready = poll(waits, 2, -1);
  const int error = errno;
  if (const std::optional<KeyWait> kept = KeptSignal(interrupts)) {
    return *kept;
  }
  if (ready < 0) {
    errno = error;
    return error == EINTR ? KeyWait::kSignal : KeyWait::kError;
  }
  // Woken by the pipe alone: a byte left by a signal that was collected before.
  return waits[0].revents != 0 ? KeyWait::kKey : KeyWait::kSignal;
}
