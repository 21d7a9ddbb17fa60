// The terminal as an input source, whichever reader the build gives it, in this process on a
// pseudo-terminal: what it does at a command's wait with an interrupt that came before, and that
// the end of its keys ends every wait after it.
#include "console_reader.h"
#include "pseudo_terminal.h"
#include "terminal_in_process.h"

#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

using pseudo_terminal::ProcessSettingsKept;
using pseudo_terminal::ReaderOnATerminal;
using Outcome = InputSource::Outcome;
using Purpose = InputSource::Purpose;

// An interrupt that came while a command ran has had its effect: the next command's wait reads
// the line typed, where an argument's wait would end at it.
TEST(TerminalInput, AnInterruptFromARunningCommandIsNotTheNextCommands) {
  const ProcessSettingsKept settings;
  ReaderOnATerminal terminal;
  ASSERT_TRUE(terminal.Ready());
  std::string buffer;
  // The first wait starts the terminal, which catches the interrupts from then on.
  terminal.Type("1AddToHead\r");
  ASSERT_EQ(Outcome::kData, terminal.Reader().Fill(buffer, Purpose::kCommand, ">").outcome);
  ASSERT_EQ(0, raise(SIGINT));
  EXPECT_EQ(Outcome::kInterrupted, terminal.Reader().Fill(buffer, Purpose::kText, "").outcome);
  ASSERT_EQ(0, raise(SIGINT));
  terminal.Type("1IsEmpty\r");
  buffer.clear();
  EXPECT_EQ(Outcome::kData, terminal.Reader().Fill(buffer, Purpose::kCommand, ">").outcome);
  EXPECT_EQ("1IsEmpty\n", buffer);
}

// Ctrl-D ends the keys for the session: a wait after it reads nothing more that is typed.
TEST(TerminalInput, AfterTheEndOfItsKeysEveryWaitEnds) {
  const ProcessSettingsKept settings;
  ReaderOnATerminal terminal;
  ASSERT_TRUE(terminal.Ready());
  std::string buffer;
  InputSource::Filled filled{Outcome::kData};
  std::thread wait([&] { filled = terminal.Reader().Fill(buffer, Purpose::kCommand, ">"); });
  // Typed once the editor has the keys (the terminal's line mode would take Ctrl-D itself).
  const auto deadline = pseudo_terminal::Clock::now() + pseudo_terminal::kPatience;
  while (pseudo_terminal::LineEditingBuiltIn() && terminal.InLineMode() &&
         pseudo_terminal::Clock::now() < deadline) {
    std::this_thread::sleep_for(pseudo_terminal::kPollInterval);
  }
  terminal.Type("\x04");
  wait.join();
  EXPECT_EQ(Outcome::kEndOfInput, filled.outcome);
  terminal.Type("1IsEmpty\r");
  EXPECT_EQ(Outcome::kEndOfInput, terminal.Reader().Fill(buffer, Purpose::kCommand, ">").outcome);
  EXPECT_EQ("", buffer);
}

} // namespace
