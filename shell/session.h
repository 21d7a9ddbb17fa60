// A console session: two empty lists, then commands until "Exit" or the end of the input.
#pragma once

#include "console_output.h"
#include "console_reader.h"
#include "error_lines.h"
#include "session_file.h"

#include <cstddef>
#include <functional>
#include <stringlist/string_list.h>

// How a session ended.
struct SessionEnd {
  enum class Reason {
    kExit,       // the command "Exit"
    kEndOfInput, // the input ended, at a command or at any argument
    kReadError,  // the input could not be read
    kWriteError, // the output could not be written (also when it was lost at the last flush)
  };
  Reason reason;
  int error = 0; // for a read or write error: the errno value
};

// The program's exit status after a session: 0 after "Exit" or at the end of the input, 1 when
// a standard stream failed.
constexpr int ExitStatus(const SessionEnd &end) noexcept {
  return end.reason == SessionEnd::Reason::kReadError ||
                 end.reason == SessionEnd::Reason::kWriteError
             ? 1
             : 0;
}

// A test's window on a session: called after every command with MyList1 and MyList2.
using SessionTestHook =
    std::function<void(const stringlist::StringList &list1, const stringlist::StringList &list2)>;

struct SessionSettings {
  bool echo = false; // -x: each line read is written back after its prompt
  // Standard error, for the reason of a failed store or restore and, where the command was typed
  // at a terminal, what a command that selects no row likely meant; each line after the output
  // before it. None: they are dropped.
  ErrorLines *errors = nullptr;
  // -s: the lists start as the open file holds them, and every change is kept there.
  SessionFile *file = nullptr;
  SessionTestHook afterEachCommand{};
};

// Runs one session over `source` and `out` and flushes `out` at its end. A failed write ends
// it after the command that made it, as the end of input would; so does a read error, which
// is never taken for input.
SessionEnd RunSession(InputSource &source, ConsoleOutput &out,
                      const SessionSettings &settings = {});
