// The terminal as an input source: started at its first wait, with the greeting, and going on
// when memory runs out while a line is read.
#include "console_reader.h"
#include "history_file.h"
#include "messages.h"
#include "standard_streams.h"
#include "terminal.h"
#include "terminal_reader.h"

#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

TerminalInput::TerminalInput(int keys, int screen, int errors, std::string greeting,
                             std::span<const std::string_view> keywords)
    : keys_(keys), screen_(screen), errors_(errors), greeting_(std::move(greeting)),
      keywords_(keywords), errorLines_(errors) {}

TerminalInput::~TerminalInput() {
  if (history_) {
    history_->Save();
  }
}

history_file::HistoryFile *TerminalInput::History() noexcept {
  if (!historyFound_) {
    historyFound_ = true;
    try {
      if (std::optional<std::string> path = history_file::LocationFromEnvironment()) {
        history_.emplace(std::move(*path), errorLines_);
      }
    } catch (const std::bad_alloc &) {
      // No memory even for the file's name: this session keeps its lines in memory only.
    }
  }
  return history_ ? &*history_ : nullptr;
}

InputSource::Filled TerminalInput::Fill(std::string &buffer, Purpose purpose,
                                        std::string_view prompt) {
  if (ended_) {
    return {Outcome::kEndOfInput};
  }
  try {
    // A start that found no memory is tried again at the next read.
    if (!interrupts_) {
      interrupts_.emplace();
    }
    if (reader_ == nullptr) {
      reader_ = StartTerminalReader(keys_, screen_, *interrupts_, keywords_, History());
    }
    return Read(buffer, purpose, prompt);
  } catch (const std::bad_alloc &) {
    // The line is gone as after Ctrl-C: a fresh prompt follows, where a command can free memory.
    WriteErrorLine(errors_, {messages::kOutOfMemory});
    return {Outcome::kInterrupted};
  }
}

InputSource::Filled TerminalInput::Read(std::string &buffer, Purpose purpose,
                                        std::string_view prompt) {
  // An interrupt that came while a command ran has had its effect: the command ran to its end.
  if (purpose == Purpose::kCommand) {
    interrupts_->Take();
  }
  // The greeting is the terminal's, not the session's, and goes with the first wait only.
  const std::string greeting = std::exchange(greeting_, {});
  const Filled filled = reader_->Read(buffer, purpose, greeting, prompt);
  ended_ = filled.outcome == Outcome::kEndOfInput;
  // No line is typed after Ctrl-D: the files that follow may run long, or a signal end them.
  if (ended_ && history_) {
    history_->Save();
  }
  return filled;
}
