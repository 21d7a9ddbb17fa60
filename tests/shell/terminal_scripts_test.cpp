// Files before and after the keyboard's turn at a terminal, as the screen shows them: the lines
// of the files before it after their prompts, and the session's end on a line of its own.
#include "pseudo_terminal.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace pseudo_terminal;

struct AroundCase {
  std::string_view name;
  std::vector<std::string> files; // "-" for the keyboard, else a file's lines
  std::string screen;             // after "2IsEmpty" and Ctrl-D at the keyboard
};

void PrintTo(const AroundCase &c, std::ostream *out) {
  *out << c.name;
}

class ScriptsAroundTheKeyboard : public testing::TestWithParam<AroundCase> {};

TEST_P(ScriptsAroundTheKeyboard, ReadAsOneSession) {
  STRINGLIST_REQUIRE_LINE_EDITING();
  Home home;
  std::vector<std::string> arguments;
  for (const std::string &file : GetParam().files) {
    if (file == "-") {
      arguments.push_back(file);
      continue;
    }
    const std::filesystem::path path = home.Path() / ("file" + std::to_string(arguments.size()));
    std::ofstream(path) << file;
    arguments.push_back(path.string());
  }
  Terminal terminal(home, {.arguments = arguments});
  ASSERT_TRUE(terminal.Started());
  ASSERT_TRUE(terminal.ReadUntil([&] { return terminal.Editing(); })) << terminal.Text();
  terminal.Type("2IsEmpty\r");
  ASSERT_TRUE(terminal.ReadUntilText("MyList2 is Empty\n>")) << terminal.Text();
  terminal.ReadUntil([&] { return terminal.Editing(); });
  terminal.Type(kEndOfInput);
  EXPECT_EQ(0, terminal.ExitStatus());
  EXPECT_EQ(GetParam().screen, terminal.Text());
}

INSTANTIATE_TEST_SUITE_P(
    Files, ScriptsAroundTheKeyboard,
    testing::Values(
        AroundCase{"FileBefore",
                   {"1AddToTail\nfrom setup\n1IsEmpty\n", "-"},
                   ">1AddToTail\n? Input the string:\nfrom setup\n>1IsEmpty\nMyList1 is not "
                   "Empty\n>2IsEmpty\nMyList2 is Empty\n>\n"},
        AroundCase{"FileAfter",
                   {"-", "1IsEmpty\n"},
                   ">2IsEmpty\nMyList2 is Empty\n>\nMyList1 is Empty\n>\n"},
        AroundCase{"FileAfterThatExits",
                   {"-", "1IsEmpty\nExit\n"},
                   ">2IsEmpty\nMyList2 is Empty\n>\nMyList1 is Empty\n>\n"},
        AroundCase{"FilesOnBothSides",
                   {"1AddToHead\nx\n", "-", "1PrintState\n"},
                   ">1AddToHead\n? Input the string:\nx\n>2IsEmpty\nMyList2 is Empty\n>\nx\n>\n"}),
    [](const testing::TestParamInfo<AroundCase> &info) { return std::string(info.param.name); });

} // namespace
