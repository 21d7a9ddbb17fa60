// Test support: the terminal's reader, TerminalInput, in the test's own process on a
// pseudo-terminal, and the process settings that its start changes, put back afterwards.
#pragma once

#include "keywords.h"
#include "terminal.h"

#include <clocale>
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <pty.h>
#include <stdlib.h>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

namespace pseudo_terminal {

// An environment variable set while the object lives, and put back as it was after it.
class VariableSet {
public:
  VariableSet(const char *name, const std::string &value) : name_(name) {
    if (const char *before = std::getenv(name)) {
      before_ = before;
    }
    setenv(name, value.c_str(), 1);
  }
  ~VariableSet() {
    if (before_) {
      setenv(name_, before_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  VariableSet(const VariableSet &) = delete;
  VariableSet &operator=(const VariableSet &) = delete;

private:
  const char *name_;
  std::optional<std::string> before_;
};

// The terminal's reader in this process, on a pseudo-terminal, with its standard error a pipe.
// Its history file is `history`; none by default, so that nothing goes into the home of the
// user who runs the tests.
class ReaderOnATerminal {
public:
  explicit ReaderOnATerminal(const std::string &history = {})
      : history_("STRINGLIST_HISTORY", history) {
    if (openpty(&controller_, &terminal_, nullptr, nullptr, nullptr) != 0 ||
        pipe2(errors_, O_CLOEXEC | O_NONBLOCK) != 0) {
      return;
    }
    reader_.emplace(terminal_, terminal_, errors_[1], std::string(), kKeywords);
  }
  ~ReaderOnATerminal() {
    reader_.reset();
    for (const int fd : {controller_, terminal_, errors_[0], errors_[1]}) {
      if (fd >= 0) {
        close(fd);
      }
    }
  }
  ReaderOnATerminal(const ReaderOnATerminal &) = delete;
  ReaderOnATerminal &operator=(const ReaderOnATerminal &) = delete;

  bool Ready() const { return reader_.has_value(); }
  void Type(std::string_view keys) const {
    ASSERT_EQ(static_cast<ssize_t>(keys.size()), write(controller_, keys.data(), keys.size()));
  }
  TerminalInput &Reader() { return *reader_; }
  // Ends the reader, as the end of a session does: its history is written back then.
  void End() { reader_.reset(); }

  // What standard error got.
  std::string Errors() const {
    std::string errors;
    char chunk[256];
    for (ssize_t got = 0; (got = read(errors_[0], chunk, sizeof chunk)) > 0;) {
      errors.append(chunk, static_cast<std::size_t>(got));
    }
    return errors;
  }

  bool InLineMode() const {
    termios modes{};
    return tcgetattr(controller_, &modes) == 0 && (modes.c_lflag & ICANON) != 0;
  }

private:
  VariableSet history_; // while the reader lives, to the end of its last save
  int controller_ = -1;
  int terminal_ = -1;
  int errors_[2] = {-1, -1};
  std::optional<TerminalInput> reader_;
};

// What the reader's start changes in the process it runs in, put back as found: the locale,
// set for the terminal's character set. And a terminal type with no database entry to load:
// the terminal library keeps a copy of an entry's strings for each load, which a program makes
// once and a sweep of allocations once for each.
class ProcessSettingsKept {
public:
  ProcessSettingsKept() : locale_(std::setlocale(LC_CTYPE, nullptr)) {
    if (const char *type = std::getenv("TERM")) {
      type_ = type;
    }
    setenv("TERM", "dumb", 1);
  }
  ~ProcessSettingsKept() {
    std::setlocale(LC_CTYPE, locale_.c_str());
    if (type_) {
      setenv("TERM", type_->c_str(), 1);
    } else {
      unsetenv("TERM");
    }
  }
  ProcessSettingsKept(const ProcessSettingsKept &) = delete;
  ProcessSettingsKept &operator=(const ProcessSettingsKept &) = delete;

private:
  std::string locale_;
  std::optional<std::string> type_;
};

} // namespace pseudo_terminal
