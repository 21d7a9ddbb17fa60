// SIGINT kept in a pipe: the handler only writes a byte, which a wait for keys sees at once,
// however close to the wait the signal came.
#include "terminal_interrupt.h"

#include <cerrno>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t interruptWriteEnd = -1;

extern "C" void KeepInterrupt(int /*signal*/) {
  const int savedErrno = errno;
  const char mark = 'i';
  // A full pipe already holds an interrupt; nothing is lost.
  [[maybe_unused]] const ssize_t written = write(interruptWriteEnd, &mark, 1);
  errno = savedErrno;
}

bool Pending(int fd) noexcept {
  pollfd wait{fd, POLLIN, 0};
  return poll(&wait, 1, 0) > 0 && (wait.revents & POLLIN) != 0;
}

} // namespace

Interrupts::Interrupts() {
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    return;
  }
  readEnd_ = ends[0];
  writeEnd_ = ends[1];
  interruptWriteEnd = writeEnd_;
  struct sigaction action {};
  action.sa_handler = KeepInterrupt;
  sigemptyset(&action.sa_mask);
  // Whatever the signal interrupts goes on: a command's writes and reads are not cut short.
  action.sa_flags = SA_RESTART;
  installed_ = sigaction(SIGINT, &action, &previous_) == 0;
}

Interrupts::~Interrupts() {
  if (installed_) {
    sigaction(SIGINT, &previous_, nullptr);
  }
  interruptWriteEnd = -1;
  for (const int end : {readEnd_, writeEnd_}) {
    if (end >= 0) {
      close(end);
    }
  }
}

bool Interrupts::Take() noexcept {
  bool any = false;
  char marks[64];
  while (readEnd_ >= 0 && read(readEnd_, marks, sizeof marks) > 0) {
    any = true;
  }
  return any;
}

KeyWait WaitForKey(int keys, const Interrupts &interrupts) {
  pollfd waits[2] = {{keys, POLLIN, 0}, {interrupts.Descriptor(), POLLIN, 0}};
  const int ready = poll(waits, 2, -1);
  // The interrupt's own signal ends the wait too: its mark is in the pipe by then.
  if ((ready > 0 || errno == EINTR) && Pending(interrupts.Descriptor())) {
    return KeyWait::kInterrupted;
  }
  if (ready < 0) {
    return errno == EINTR ? KeyWait::kSignal : KeyWait::kError;
  }
  return KeyWait::kKey;
}
