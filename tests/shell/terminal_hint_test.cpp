// The hint for a mistyped command, as a person at a terminal sees it: below the line for an
// unknown command, before the next prompt; and nothing of it where the input is not typed.
#include "messages.h"
#include "pseudo_terminal.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <string_view>

namespace {

using namespace pseudo_terminal;

// Enters a mistyped command and compares the whole screen: the typed line, the unknown-command
// message, a line beginning "stringlist: " with the hint, and the next prompt. A table pairs slips
// with their hints, and a separate test expects the message alone for a command that resembles
// nothing. The last test gives one of the same slips through a pipe or a script file, where the
// message must appear without the hint.
struct TypedHintCase {
  std::string_view name;
  std::string_view typed;
  std::string_view hint;
};

void PrintTo(const TypedHintCase &c, std::ostream *out) {
  *out << c.name;
}

class TypedHintTest : public TerminalTest, public testing::WithParamInterface<TypedHintCase> {};

TEST_P(TypedHintTest, ShowsBelowTheUnknownCommandsLine) {
  Enter({std::string(GetParam().typed)});
  std::string wanted(messages::kPrompt);
  // The message brings its own line end, while the typed line and the hint need one added.
  wanted.append(GetParam().typed).append("\n").append(messages::kUnknownCommand);
  wanted.append("stringlist: ").append(GetParam().hint).append("\n").append(messages::kPrompt);
  EXPECT_TRUE(terminal_->ReadUntil([&] { return terminal_->Text() == wanted; }))
      << terminal_->Text();
  // The session must go on after the hint, and an unknown command leaves the exit status at 0.
  Type({"Exit\r"});
  EXPECT_EQ(0, terminal_->ExitStatus());
}

// The hint quotes the command so that a blank at its end can be seen. A command without its list
// number fits both lists, so both are offered.
INSTANTIATE_TEST_SUITE_P(
    Slips, TypedHintTest,
    testing::Values(
        TypedHintCase{"BlankAtTheEnd", "1AddToHead ", R"("1AddToHead " has a blank at its end)"},
        TypedHintCase{"OtherCase", "1addtohead", R"(did you mean "1AddToHead"?)"},
        TypedHintCase{"Text", "1AddToHead foo", "the text goes on the next line, after the prompt"},
        TypedHintCase{"Index", "2GoToIndex 3", "the index goes on the next line, after the prompt"},
        TypedHintCase{"FileName", "1restore a.list",
                      "the file name goes on the next line, after the prompt"},
        TypedHintCase{"Exit", "exit", R"("Exit" ends the session)"},
        TypedHintCase{"Quit", "quit", R"("Exit" ends the session)"},
        TypedHintCase{"Q", "q", R"("Exit" ends the session)"},
        TypedHintCase{"Near", "1GoToNxet", R"(did you mean "1GoToNext"?)"},
        TypedHintCase{"NoList", "PrintState", R"(did you mean "1PrintState" or "2PrintState"?)"}),
    [](const testing::TestParamInfo<TypedHintCase> &info) { return std::string(info.param.name); });

TEST_F(TerminalTest, CommandThatMeansNothingLikelyGetsNoHint) {
  Enter({"nothing like it"});
  EXPECT_EQ(">nothing like it\n" + std::string(messages::kUnknownCommand) + ">", terminal_->Text());
}

// Not typed (piped, or a file before the keyboard's turn), a mistyped command gets its line
// alone, as on any standard error.
TEST(UntypedHint, PipedInputOrAFileGetsNone) {
  Home home;
  const std::filesystem::path script = home.Path() / "script";
  // The same slip as in BlankAtTheEnd, which does get a hint when typed, so its absence here comes
  // from the source of the line.
  std::ofstream(script) << "1AddToHead \n";
  const std::string unknown(messages::kUnknownCommand);
  for (const Terminal::Launch &launch : {Terminal::Launch{.wiring = Terminal::Wiring::kInputPiped},
                                         Terminal::Launch{.arguments = {script.string()}},
                                         Terminal::Launch{.arguments = {script.string(), "-"}}}) {
    Terminal terminal(home, launch);
    ASSERT_TRUE(terminal.Started());
    if (launch.wiring == Terminal::Wiring::kInputPiped) {
      terminal.Type("1AddToHead \n");
    }
    ASSERT_TRUE(terminal.ReadUntilText(unknown + ">")) << terminal.Text();
    const bool keyboard = launch.arguments.size() == 2;
    if (keyboard) {
      // After the script, "-" gives the keyboard its turn, and the editor must be reading before
      // keys are sent. In a build without line editing the wait ends at once.
      terminal.ReadUntil([&] { return terminal.Editing() || !LineEditingBuiltIn(); });
    }
    // Enter sends a carriage return to the line editor; the other launches get a plain newline.
    terminal.Type(keyboard ? "Exit\r" : "Exit\n");
    EXPECT_EQ(0, terminal.ExitStatus());
    EXPECT_EQ(std::string::npos, terminal.Text().find("stringlist:")) << terminal.Text();
  }
}

} // namespace
