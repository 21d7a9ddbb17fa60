// The terminal's lines as its line mode delivers them, and Ctrl-C between them.
#include "terminal_lines.h"

#include "console_reader.h"
#include "terminal_interrupt.h"
#include "terminal_reader.h"
#include "write_all.h"

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>

InputSource::Filled TerminalLines::Read(std::string &buffer, InputSource::Purpose /*purpose*/,
                                        std::string_view greeting, std::string_view prompt) {
  using Outcome = InputSource::Outcome;
  // What cannot be shown is answered all the same: the read tells what became of the terminal.
  const PromptParts parts = PartsOf(prompt);
  for (const std::string_view shown : {parts.lines, greeting, parts.onLine}) {
    WriteAll(screen_, shown);
  }
  char chunk[4096];
  for (;;) {
    switch (WaitForKey(keys_.Descriptor(), interrupts_)) {
    case KeyWait::kInterrupted: {
      interrupts_.Take();
      // The line mode has dropped the line and shown "^C"; the next prompt goes below it.
      [[maybe_unused]] const ssize_t written = write(screen_, "\n", 1);
      return {Outcome::kInterrupted};
    }
    case KeyWait::kSignal:
      continue;
    case KeyWait::kError:
      return {Outcome::kReadError, errno};
    case KeyWait::kKey:
      break;
    }
    const ssize_t got = keys_.ReadWithoutWaiting(chunk, sizeof chunk);
    if (got > 0) {
      buffer.append(chunk, static_cast<std::size_t>(got));
      return {Outcome::kData};
    }
    if (got == 0) {
      return {Outcome::kEndOfInput};
    }
    if (errno != EINTR && errno != EAGAIN) {
      return {Outcome::kReadError, errno};
    }
  }
}
