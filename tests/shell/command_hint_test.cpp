// The hint for a command that selects no row: each kind of slip with the line it gets, and the
// slips that get none.
#include "command_hint.h"
#include "command_table.h"
#include "scripted_streams.h"

#include <array>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <string_view>

namespace {

// Runs mistyped commands through HintFor and WriteHint and compares the text that comes out with
// the expected line. Each HintCase flows from the value list through the parameterized test into
// HintLine, which catches the error line in a string, so one comparison covers both the choice of
// hint and its wording. A last test calls HintFor alone with a small table of its own and looks at
// the fields of the result. The cases share no state, so they can run in any order.
struct HintCase {
  // Becomes the end of the test's name, so it must be unique in the list and hold only letters,
  // digits and underscores, as GoogleTest demands.
  std::string_view name;
  std::string_view command;
  std::string_view line; // on standard error, without its line feed; empty for none
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HintCase; without it a failure would show the parameter as raw bytes.
void PrintTo(const HintCase &c, std::ostream *out) {
  *out << c.name;
}

// Returns what the hint for `command` writes, or an empty string when nothing is written.
std::string HintLine(std::string_view command) {
  StringOutput out;
  scripted::ErrorLinesInto errors(out);
  // The command is passed twice: HintFor picks the hint from it, and WriteHint needs it again for
  // lines that quote it, blanks included.
  WriteHint(HintFor(command, kCommandTable), command, errors);
  std::string line = out.Text();
  // The check also keeps pop_back() off an empty string, which is the normal result for a slip
  // without a hint.
  if (line.ends_with('\n')) {
    line.pop_back();
  }
  return line;
}

class CommandHintTest : public testing::TestWithParam<HintCase> {};

// An empty expected line asserts silence: the test then fails if any hint text appears.
TEST_P(CommandHintTest, NamesTheLikeliestMeaning) {
  EXPECT_EQ(GetParam().line, HintLine(GetParam().command));
}

// The cases with a tab use ordinary literals because a raw string would keep \t as two characters.
// Neighbouring cases mark the limits: "1AdToHed" lacks two letters and still gets a suggestion,
// while "1+=1" is one character away from both "1+=2" and "2+=1", so both are named.
INSTANTIATE_TEST_SUITE_P(
    Slips, CommandHintTest,
    testing::Values(
        HintCase{"BlankAtTheEnd", "1AddToHead ",
                 R"(stringlist: "1AddToHead " has a blank at its end)"},
        HintCase{"BlankAfterARowWithoutArgument", "1IsEmpty ",
                 R"(stringlist: "1IsEmpty " has a blank at its end)"},
        HintCase{"TabAtTheEnd", "2PrintState\t",
                 "stringlist: \"2PrintState\t\" has a blank at its end"},
        HintCase{"BlanksAtTheEnd", "help  \t", "stringlist: \"help  \t\" has blanks at its end"},
        // Quoted, a carriage return would move the cursor back over the line.
        HintCase{"CarriageReturnAtTheEnd", "1AddToHead\r",
                 R"(stringlist: did you mean "1AddToHead"?)"},
        HintCase{"BlankAfterExit", "Exit ", R"(stringlist: "Exit " has a blank at its end)"},
        HintCase{"LowerCase", "1addtohead", R"(stringlist: did you mean "1AddToHead"?)"},
        HintCase{"UpperCase", "2GOTOINDEX", R"(stringlist: did you mean "2GoToIndex"?)"},
        HintCase{"CapitalHelp", "Help", R"(stringlist: did you mean "help"?)"},
        HintCase{"LowerCaseStore", "1STORE", R"(stringlist: did you mean "1store"?)"},
        HintCase{"TextOnTheLine", "1AddToHead foo",
                 "stringlist: the text goes on the next line, after the prompt"},
        HintCase{"TextAndIndexOnTheLine", "2Insert x 3",
                 "stringlist: the text goes on the next line, after the prompt"},
        HintCase{"IndexOnTheLine", "1GoToIndex 3",
                 "stringlist: the index goes on the next line, after the prompt"},
        HintCase{"IndexesOnTheLine", "2swap\t1 2",
                 "stringlist: the index goes on the next line, after the prompt"},
        HintCase{"FileNameOnTheLine", "1store notes.list",
                 "stringlist: the file name goes on the next line, after the prompt"},
        HintCase{"InputFileOnTheLine", "2restore  notes.list ",
                 "stringlist: the file name goes on the next line, after the prompt"},
        HintCase{"LowerCaseExit", "exit", R"(stringlist: "Exit" ends the session)"},
        HintCase{"CapitalExit", "EXIT", R"(stringlist: "Exit" ends the session)"},
        HintCase{"Quit", "quit", R"(stringlist: "Exit" ends the session)"},
        HintCase{"CapitalQuit", "Quit", R"(stringlist: "Exit" ends the session)"},
        HintCase{"Q", "q", R"(stringlist: "Exit" ends the session)"},
        HintCase{"CapitalQ", "Q", R"(stringlist: "Exit" ends the session)"},
        HintCase{"QuitWithABlank", "quit ", R"(stringlist: "Exit" ends the session)"},
        HintCase{"OneLetterMissing", "1AddToHed", R"(stringlist: did you mean "1AddToHead"?)"},
        HintCase{"OneLetterWrong", "1AddToHeat", R"(stringlist: did you mean "1AddToHead"?)"},
        HintCase{"OneLetterMore", "2Cleanx", R"(stringlist: did you mean "2Clean"?)"},
        HintCase{"TwoLettersSwapped", "hlep", R"(stringlist: did you mean "help"?)"},
        HintCase{"TwoSlips", "1AdToHed", R"(stringlist: did you mean "1AddToHead"?)"},
        HintCase{"SlipsAndCase", "1addtoheat ", R"(stringlist: did you mean "1AddToHead"?)"},
        HintCase{"SwappedAndCase", "1LNEOFELM", R"(stringlist: did you mean "1LenOfElm"?)"},
        HintCase{"OperatorSlip", "1+=", R"(stringlist: did you mean "1+=2"?)"},
        HintCase{"NoList", "AddToHead",
                 R"(stringlist: did you mean "1AddToHead" or "2AddToHead"?)"},
        HintCase{"NoSuchList", "3GoToNext",
                 R"(stringlist: did you mean "1GoToNext" or "2GoToNext"?)"},
        HintCase{"ExtraWordOnARowWithoutArgument", "1IsEmpty x",
                 R"(stringlist: did you mean "1IsEmpty"?)"},
        HintCase{"ThreeSlips", "1DltCurrent", ""},
        HintCase{"SameDigitOnBothSides", "1+=1", R"(stringlist: did you mean "1+=2" or "2+=1"?)"},
        HintCase{"ManyAsNear", "1Test0", ""},
        HintCase{"ShortAndNearToMany", "1", ""}, // 1[], 1=2 and 2=1
        HintCase{"ShortAndNearToOne", "he", R"(stringlist: did you mean "help"?)"},
        HintCase{"Other", "print", ""},
        HintCase{"ArgumentOfARowWithoutOne", "1PrintState all the texts", ""},
        HintCase{"CaseOnlyWithAnArgument", "1addtohead foo", ""},
        HintCase{"TooLongForAnyKeyword", std::string_view("1AddToHeadxxxxxxxxxxxxxxxxxxxxxxxxxx"),
                 ""}),
    [](const testing::TestParamInfo<HintCase> &info) { return std::string(info.param.name); });

// The hint is a function of the keywords and their rows' arguments: a table of other rows gives
// other hints.
TEST(CommandHint, ComesFromTheRowsItIsGiven) {
  // The first row pairs the AddToHead handler with a file argument, though "1AddToHead" takes a
  // text in the program's table, so the expected kind can only come from the row's argument list.
  constexpr auto kRows = std::to_array<CommandRow>({
      {"Fetch", rows::AddToHead, WhichList::kFirst, {row_parts::kInputFile}},
      {"Fetched", rows::IsEmpty, WhichList::kFirst},
  });
  const CommandHint argument = HintFor("Fetch x", kRows);
  EXPECT_EQ(CommandHint::Kind::kArgumentOnLine, argument.kind);
  EXPECT_EQ(ArgumentKind::kFileName, argument.argument);
  // "Fetche" is one letter longer than "Fetch" and one shorter than "Fetched", so both are equally
  // near; the expected order is that of the rows.
  const CommandHint near = HintFor("Fetche", kRows);
  EXPECT_EQ(CommandHint::Kind::kNear, near.kind);
  EXPECT_EQ("Fetch", near.keyword);
  EXPECT_EQ("Fetched", near.other);
  // With the program's table this same command gets the hint about a blank at its end; here no
  // keyword resembles it, which shows that HintFor looks only at the rows passed in.
  EXPECT_EQ(CommandHint::Kind::kNone, HintFor("1AddToHead ", kRows).kind);
}

} // namespace
