// The session typed at a terminal: every line read through the line editor where the build has
// one, the terminal's own line mode otherwise; Ctrl-C drops the line being typed.
#pragma once

#include "console_reader.h"
#include "history_file.h"
#include "standard_streams.h"
#include "terminal_interrupt.h"
#include "terminal_reader.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The terminal as an input source, started at its first wait, which may come after files were
// read. From then on Ctrl-C is caught for the session's length: it ends the read it meets, and
// waits for a running command to finish, unless the command itself waits (for a FIFO's other
// end, say), whose wait then ends with its error. The user is greeted at that first wait, once,
// on a line of its own before what stands on the line of its prompt.
//
// Keys are read from `keys`, and the prompts are shown on `screen`, the terminal where the
// session's output shows too; Tab completes `keywords` at the command prompt. The lines typed
// are kept between runs in the history file that the environment names (history_file.h): read
// at the first wait, written back when the terminal ends, or before a signal ends the program
// while a line is edited. Memory that runs out while a line is read drops that line, as Ctrl-C
// does, with a line on `errors` (standard error): the session goes on, and a command can give
// memory back.
class TerminalInput final : public InputSource {
public:
  // An empty `greeting` greets nobody; `keywords` must outlive the terminal.
  TerminalInput(int keys, int screen, int errors, std::string greeting,
                std::span<const std::string_view> keywords);
  ~TerminalInput() override;
  TerminalInput(const TerminalInput &) = delete;
  TerminalInput &operator=(const TerminalInput &) = delete;

  Filled Fill(std::string &buffer, Purpose purpose, std::string_view prompt) override;
  bool ShowsPrompt() const noexcept override { return true; }
  bool Typed() const noexcept override { return true; }

private:
  Filled Read(std::string &buffer, Purpose purpose, std::string_view prompt);
  // The history file, found once, at the first wait.
  history_file::HistoryFile *History() noexcept;

  int keys_;
  int screen_;
  int errors_;
  std::string greeting_;
  std::span<const std::string_view> keywords_;
  DescriptorErrorLines errorLines_;
  std::optional<history_file::HistoryFile> history_;
  bool historyFound_ = false;
  std::optional<Interrupts> interrupts_;   // once started
  std::unique_ptr<TerminalReader> reader_; // once started
  bool ended_ = false;                     // a terminal goes on after Ctrl-D, the session does not
};
