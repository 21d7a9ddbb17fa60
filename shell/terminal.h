// The session typed at a terminal: every line read through the line editor where one was built
// in, the terminal's own line mode otherwise; Ctrl-C drops the line being typed.
#pragma once

#include "console_reader.h"

#include <memory>
#include <string>
#include <string_view>

// The terminal as an input source. It starts at its first wait, which may come after files
// were read: from then on Ctrl-C is caught for the session's length (it ends the read it meets,
// and waits for a running command to finish, unless the command itself waits, for a FIFO's
// other end say: that wait ends, and so the command, with its error), and the user is greeted
// there, once, on a line of its own before what stands on the line of that wait's prompt. Keys
// are read from `keys`, and the prompts are shown on `screen`, the terminal where the session's
// output shows too. Memory that runs out while a line is read drops that line, as Ctrl-C does,
// with a line on `errors` (standard error): the session goes on, and a command can give memory
// back.
class TerminalInput final : public InputSource {
public:
  // An empty `greeting` greets nobody.
  TerminalInput(int keys, int screen, int errors, std::string greeting);
  ~TerminalInput() override;
  TerminalInput(const TerminalInput &) = delete;
  TerminalInput &operator=(const TerminalInput &) = delete;

  Filled Fill(std::string &buffer, Purpose purpose, std::string_view prompt) override;
  bool ShowsPrompt() const noexcept override { return true; }
  bool Typed() const noexcept override { return true; }

private:
  struct Reader; // the editor, or the line mode where there is none, and its interrupts

  // Makes the reader of the keys; defined by the build's kind of terminal.
  void Start();
  Filled Read(std::string &buffer, Purpose purpose, std::string_view prompt);

  int keys_;
  int screen_;
  int errors_;
  std::string greeting_;
  std::unique_ptr<Reader> reader_;
  InputSource *source_ = nullptr; // the reader's, once started
};
