// Texts, indexes and file names typed at a terminal: edited with the command prompt's keys,
// stored exactly as the edited line shows, recalled from their own history, and pasted lines
// run in order.
#include "messages.h"
#include "pseudo_terminal.h"
#include "scratch_directory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace pseudo_terminal;

// Types raw key bytes at the program through a pseudo terminal and checks the outcome in two ways:
// by what the modelled screen shows, and by the bytes that a store of MyList1 writes. A command
// and the line it asks for are entered as separate steps, so the steps of a test have to follow
// the program's prompts. StoredList1 types two more lines itself, which is why checks of the
// screen come before it. Two suites run one body over a table of rows, for edits and for length
// limits; the other tests cover echo, recall, pastes, file names and locales.
constexpr std::string_view kLeft = "\x1b[D";
constexpr std::string_view kRight = "\x1b[C";
constexpr std::string_view kBackspace = "\x7f";
constexpr std::string_view kCtrlH = "\x08";
constexpr std::string_view kDelete = "\x1b[3~";
constexpr std::string_view kCtrlU = "\x15";
constexpr std::string_view kCtrlW = "\x17";

// Separate pieces keep a control byte apart from the letter after it: a hex escape takes in every
// hex digit that follows, so "\x01a" in one literal would be the single byte 0x1a, not Ctrl-A and
// an "a".
std::string Keys(std::initializer_list<std::string_view> pieces) {
  std::string keys;
  for (const std::string_view piece : pieces) {
    keys += piece;
  }
  return keys;
}

// The storage file of a list that holds `texts`, head first.
std::string Records(const std::vector<std::string> &texts) {
  std::string bytes;
  for (const std::string &text : texts) {
    // The size counts the closing zero byte: "fig" has size 4, and an empty text still makes a
    // record, of size 1.
    const auto size = static_cast<std::uint32_t>(text.size() + 1);
    // Low byte first, whatever the host's byte order: a text of 1023 bytes has size 1024 (0x400),
    // written as 00 04 00 00.
    for (int shift = 0; shift < 32; shift += 8) {
      bytes += static_cast<char>((size >> shift) & 0xffU);
    }
    bytes += text;
    bytes += '\0';
  }
  return bytes;
}

// Gives the tests one fixed file in their own home, so that a list can be compared byte for byte,
// including bytes that the screen model cannot show.
class TerminalEditingTest : public TerminalTest {
protected:
  std::filesystem::path StoreFile() const { return home_.Path() / "list.sl"; }

  // Stores MyList1 and returns the file's bytes.
  std::string StoredList1() {
    // The program has to be at its command prompt here, since the first line is a command and the
    // second answers its question for a file name. Reading the file straight afterwards relies on
    // Enter coming back only when the store is done.
    Enter({"1store"});
    Enter(Answer(StoreFile().string()));
    return ReadFile(StoreFile());
  }
};

// One row of the editing table. The name becomes part of the test's name, so it has to be unique
// and made of letters and digits.
struct EditCase {
  std::string_view name;
  std::string keys;   // typed at the text prompt, before Enter
  std::string stored; // what the list then holds
  bool shownAsStored; // the screen model counts bytes, not characters: ASCII only
};

// GoogleTest finds this overload by the argument's type and prints the row's name in its messages;
// without it, it would dump the bytes of the struct.
void PrintTo(const EditCase &c, std::ostream *out) {
  *out << c.name;
}

// The parameter comes in as a second base because the fixture is not itself a parameterized test;
// each row then runs on a fixture of its own.
class TextEditingTest : public TerminalEditingTest, public testing::WithParamInterface<EditCase> {};

// The list starts out empty and gets exactly one text, so a single record is expected; for
// EmptyLine that is size 1 and a zero byte, not an empty file.
TEST_P(TextEditingTest, StoresTheLineAsEditedAndShown) {
  Enter({"1AddToHead"});
  Enter(Answer(GetParam().keys));
  if (GetParam().shownAsStored) {
    // Only the end of the screen is compared, from the question to the next prompt. The question's
    // text brings its own line end, so the edited line follows it directly.
    const std::string shown = std::string(messages::kInputString) + Shown(GetParam().stored) +
                              "\n" + std::string(messages::kPrompt);
    EXPECT_TRUE(terminal_->Text().ends_with(shown)) << terminal_->Text();
  }
  EXPECT_EQ(Records({GetParam().stored}), StoredList1());
}

// In LeftMovesTheCursor two steps back from the end of "plum" leave the cursor before "u", which
// gives "plXum". CtrlUKeepsWhatFollowsTheCursor stops between "d" and "e", so "ef" stays. Home and
// End appear in three encodings, as terminals differ in what they send.
// LeftStepsOverAWholeCharacter passes "b" and then both bytes of the character c3 b1, so X lands
// after "a"; with stray bytes, each step passes one byte. Literals are split after escapes such as
// \xff because a following "b" would be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Keys, TextEditingTest,
    testing::Values(EditCase{.name = "LeftMovesTheCursor",
                             .keys = Keys({"plum", kLeft, kLeft, "X"}),
                             .stored = "plXum",
                             .shownAsStored = true},
                    EditCase{.name = "RightMovesTheCursorBack",
                             .keys = Keys({"ac", kLeft, "b", kRight, "d"}),
                             .stored = "abcd",
                             .shownAsStored = true},
                    EditCase{.name = "HomeAndEnd",
                             .keys = Keys({"bc", "\x1b[H", "a", "\x1b[F", "d"}),
                             .stored = "abcd",
                             .shownAsStored = true},
                    EditCase{.name = "HomeAndEndInApplicationMode",
                             .keys = Keys({"bc", "\x1bOH", "a", "\x1bOF", "d"}),
                             .stored = "abcd",
                             .shownAsStored = true},
                    EditCase{.name = "HomeAndEndAsFunctionKeys",
                             .keys = Keys({"bc", "\x1b[1~", "a", "\x1b[4~", "d"}),
                             .stored = "abcd",
                             .shownAsStored = true},
                    EditCase{.name = "CtrlAAndCtrlE",
                             .keys = Keys({"bc", "\x01", "a", "\x05", "d"}),
                             .stored = "abcd",
                             .shownAsStored = true},
                    EditCase{.name = "Backspace",
                             .keys = Keys({"abcd", kBackspace, kBackspace, "x"}),
                             .stored = "abx",
                             .shownAsStored = true},
                    EditCase{.name = "CtrlHErasesToo",
                             .keys = Keys({"abcd", kCtrlH, "x"}),
                             .stored = "abcx",
                             .shownAsStored = true},
                    EditCase{.name = "DeleteTakesTheCharacterAtTheCursor",
                             .keys = Keys({"abcd", "\x1b[H", kDelete}),
                             .stored = "bcd",
                             .shownAsStored = true},
                    EditCase{.name = "CtrlUDropsTheLine",
                             .keys = Keys({"junk", kCtrlU, "good"}),
                             .stored = "good",
                             .shownAsStored = true},
                    EditCase{.name = "CtrlUKeepsWhatFollowsTheCursor",
                             .keys = Keys({"abcdef", kLeft, kLeft, kCtrlU}),
                             .stored = "ef",
                             .shownAsStored = true},
                    EditCase{.name = "CtrlWDropsTheWordBeforeTheCursor",
                             .keys = Keys({"plum pie", kCtrlW, "tart"}),
                             .stored = "plum tart",
                             .shownAsStored = true},
                    EditCase{.name = "TabIsTypedNotCompleted",
                             .keys = "1AddToH\t",
                             .stored = "1AddToH\t",
                             .shownAsStored = true},
                    EditCase{.name = "TabsBetweenWords",
                             .keys = "a\tb\t\tc",
                             .stored = "a\tb\t\tc",
                             .shownAsStored = true},
                    EditCase{.name = "BlanksAroundAreKept",
                             .keys = "  pad  ",
                             .stored = "  pad  ",
                             .shownAsStored = true},
                    EditCase{.name = "EmptyLine", .keys = "", .stored = "", .shownAsStored = true},
                    EditCase{.name = "Utf8",
                             .keys = "na\xc3\xafve \xe6\x97\xa5\xe6\x9c\xac",
                             .stored = "na\xc3\xafve \xe6\x97\xa5\xe6\x9c\xac",
                             .shownAsStored = false},
                    // A text is bytes: those that begin no character are kept as typed, as
                    // piped input keeps them.
                    EditCase{.name = "BytesThatBeginNoCharacterAreKept",
                             .keys = "a\xff"
                                     "b\x80"
                                     "c",
                             .stored = "a\xff"
                                       "b\x80"
                                       "c",
                             .shownAsStored = false},
                    EditCase{.name = "ASequenceCutShortKeepsItsBytes",
                             .keys = "a\xe2\x82"
                                     "b\xc3(c\xf0\x9f",
                             .stored = "a\xe2\x82"
                                       "b\xc3(c\xf0\x9f",
                             .shownAsStored = false},
                    EditCase{.name = "EncodedSurrogateAndOverlongBytesAreKept",
                             .keys = "\xed\xb2\x80|\xc0\x80",
                             .stored = "\xed\xb2\x80|\xc0\x80",
                             .shownAsStored = false},
                    // The characters that stand for such bytes in the line, typed themselves.
                    EditCase{.name = "PrivateUseCharactersAreKeptAsTyped",
                             .keys = "\xf4\x8f\xbb\xbf\xf4\x8f\xb8\x80",
                             .stored = "\xf4\x8f\xbb\xbf\xf4\x8f\xb8\x80",
                             .shownAsStored = false},
                    EditCase{.name = "BackspaceTakesOneByteThatBeginsNoCharacter",
                             .keys = Keys({"a\xfe\xff", kBackspace, "b"}),
                             .stored = "a\xfe"
                                       "b",
                             .shownAsStored = false},
                    EditCase{.name = "LeftStepsOverOneByteThatBeginsNoCharacter",
                             .keys = Keys({"a\xfe\xff", kLeft, kLeft, "X"}),
                             .stored = "aX\xfe\xff",
                             .shownAsStored = false},
                    EditCase{.name = "BackspaceTakesAWholeCharacter",
                             .keys = Keys({"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", kBackspace}),
                             .stored = "\xe6\x97\xa5\xe6\x9c\xac",
                             .shownAsStored = false},
                    EditCase{.name = "LeftStepsOverAWholeCharacter",
                             .keys = Keys({"a\xc3\xb1"
                                           "b",
                                           kLeft, kLeft, "X"}),
                             .stored = "aX\xc3\xb1"
                                       "b",
                             .shownAsStored = false}),
    [](const testing::TestParamInfo<EditCase> &info) { return std::string(info.param.name); });

// Types as soon as the prompt's text is there, without waiting for the line editor to take over
// the terminal: in that gap a key could be echoed by the terminal and again by the editor. As this
// depends on timing, the same exchange is repeated in one session.
TEST_F(TerminalEditingTest, KeysTypedAsSoonAsAPromptShowsAreEchoedOnce) {
  std::string wanted(messages::kPrompt);
  for (int round = 0; round < 20; ++round) {
    terminal_->Type("1AddToHead\r");
    wanted += "1AddToHead\n" + std::string(messages::kInputString);
    // The whole screen since the start is compared, so an echo lost or doubled in any round fails.
    // The assertion ends the test at once because later rounds build on the same text.
    ASSERT_TRUE(terminal_->ReadUntil([&] { return terminal_->Text() == wanted; }))
        << terminal_->Text();
    terminal_->Type("x\r");
    wanted += "x\n" + std::string(messages::kPrompt);
    ASSERT_TRUE(terminal_->ReadUntil([&] { return terminal_->Text() == wanted; }))
        << terminal_->Text();
  }
}

// Byte 0x06 is Ctrl-F, one step to the right. Backspace makes the name "lst.sl" and Home goes to
// the start of the line; as many steps as the path up to and including "l" has bytes then put the
// cursor before "s", where "i" completes "list.sl". Counting bytes as steps needs a home path in
// ASCII.
TEST_F(TerminalEditingTest, FileNameIsEditedBeforeItIsUsed) {
  Enter({"1AddToHead"});
  Enter(Answer("kept"));
  Enter({"1store"});
  // "lst.slx": the missing letter put in, the extra one erased.
  Enter(Answer(Keys({(home_.Path() / "lst.slx").string(), kBackspace, "\x1b[H",
                     std::string((home_.Path() / "l").string().size(), '\x06'), "i"})));
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(home_.Path())) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator gives its entries in no particular order, so they are sorted before the
  // comparison.
  std::sort(names.begin(), names.end());
  // The exact list of names also rules out a second file under the name as it was first typed.
  EXPECT_EQ((std::vector<std::string>{".editrc", "list.sl"}), names);
  EXPECT_EQ(Records({"kept"}), ReadFile(StoreFile()));
}

TEST_F(TerminalEditingTest, UpAtATextPromptRecallsTheTextBeforeNeverACommand) {
  Enter({"1AddToHead"});
  // Up is sent without Enter, so the prompt stays open and "pear" is typed into the same line. Had
  // Up recalled the command, the stored text would be "1AddToHeadpear" and the last check would
  // fail.
  Type(Answer(std::string(kUp))); // no text typed yet: nothing to recall
  Enter(Answer("pear"));
  Enter({"1AddToTail"});
  Type(Answer(std::string(kUp)));
  ASSERT_TRUE(terminal_->ReadUntil([&] { return terminal_->CurrentLine() == "pear"; }))
      << terminal_->CurrentLine();
  // The recalled "pear" is still in the line: Backspace leaves "pea" and "s" makes it "peas". The
  // first text must stay unchanged in the list, so editing a recalled line makes a new one.
  Enter(Answer(Keys({kBackspace, "s"})));
  EXPECT_EQ(Records({"pear", "peas"}), StoredList1());
}

// Up at each kind of prompt recalls the last line of that kind: the file name typed before at
// a file-name prompt, never a command or a text.
TEST_F(TerminalEditingTest, EachKindOfLineRecallsItsOwn) {
  // Enters one line of each kind first: a text, a file name and an index. The store also writes
  // the file that the first row below restores.
  Enter({"1AddToHead"});
  Enter(Answer("pear"));
  Enter({"1store"});
  Enter(Answer(StoreFile().string()));
  Enter({"1GoToIndex"});
  Enter(Answer("1"));
  // A command, and the line that Up has to bring back at the prompt it opens.
  struct Recall {
    const char *command;
    std::string line;
  };
  // The rows share one session, so their order counts: Delete needs the element that restore
  // brings back, and each recall has to pass over lines of other kinds entered since.
  for (const Recall &recall :
       {Recall{"1restore", StoreFile().string()}, Recall{"1Delete", "1"},
        Recall{"1AddToTail", "pear"}, Recall{"1store", StoreFile().string()}}) {
    SCOPED_TRACE(recall.command);
    Enter({recall.command});
    Type(Answer(std::string(kUp)));
    EXPECT_TRUE(terminal_->ReadUntil([&] { return terminal_->CurrentLine() == recall.line; }))
        << terminal_->CurrentLine();
    // Adds nothing but Enter, which submits the recalled line as it stands. Without it the next
    // row's command would be typed into this prompt.
    Enter(Answer(""));
  }
  // restore brought back "pear", Delete took it, AddToTail added one: the list as stored.
  EXPECT_EQ(Records({"pear"}), ReadFile(StoreFile()));
}

TEST_F(TerminalEditingTest, UpAtTheCommandPromptStillRecallsOnlyCommands) {
  Enter({"1AddToHead"});
  Enter(Answer("pear"));
  Type({std::string(kUp)});
  // "pear" was entered after the command, so a history shared by both kinds would show ">pear". At
  // the command prompt the current line includes the prompt itself; at a text prompt it is the
  // typed text alone.
  ASSERT_TRUE(terminal_->ReadUntil([&] { return terminal_->CurrentLine() == ">1AddToHead"; }))
      << terminal_->CurrentLine();
}

TEST_F(TerminalEditingTest, PastedLinesShowOnceAndRunInOrder) {
  // All the lines are sent at once, before the program has asked for the later ones, so what is
  // typed ahead must survive the change from one prompt to the next.
  Type({"1AddToHead\rfig\r1AddToTail\rpear\r1PrintState\r"});
  const std::string wanted = ">1AddToHead\n? Input the string:\nfig\n>1AddToTail\n"
                             "? Input the string:\npear\n>1PrintState\nfig\npear\n>";
  // The result of the wait can be dropped: if the text never matches, the comparison below fails
  // and prints both texts.
  terminal_->ReadUntil([&] { return terminal_->Text() == wanted; });
  EXPECT_EQ(wanted, terminal_->Text());
}

TEST_F(TerminalEditingTest, PasteAtATextPromptGoesOnWithTheCommandsAfterIt) {
  Enter({"1AddToHead"});
  // The first pasted line answers the open prompt and the others must reach prompts that do not
  // exist yet. The file name comes last, so the file gets its contents only if no line before it
  // was lost or taken for another kind.
  Type(Answer("fig\r1AddToTail\rpear\r1store\r" + StoreFile().string() + "\r"));
  terminal_->ReadUntil([&] { return ReadFile(StoreFile()) == Records({"fig", "pear"}); });
  EXPECT_EQ(Records({"fig", "pear"}), ReadFile(StoreFile()));
}

TEST_F(TerminalEditingTest, TextKeepsItsFirst1023BytesAsWhenPiped) {
  // The inserted text becomes the current element, so its length can be asked for without storing
  // the list: 1100 bytes are typed and 1023 reported, the last 77 being dropped.
  Enter({"1InsAfter"});
  Enter(Answer(std::string(1100, 't')));
  Enter({"1LenOfCurrent"});
  EXPECT_TRUE(terminal_->Text().ends_with(">1LenOfCurrent\n1023\n>")) << terminal_->Text();
}

// What is kept is given separately because it is not always a prefix of what is typed: a refused
// character may be followed by one that still fits.
struct LimitCase {
  std::string_view name;
  std::vector<Step> before; // the row whose argument is typed; none: the command itself
  std::string typed;        // pasted at once
  std::string kept;         // what the line holds then
};

void PrintTo(const LimitCase &c, std::ostream *out) {
  *out << c.name;
}

// Parentheses matter here: braces would select the constructor that takes a list of characters
// instead of a count.
std::string Repeated(char c, std::size_t times) {
  return std::string(times, c);
}

class LineLimitTest : public TerminalEditingTest, public testing::WithParamInterface<LimitCase> {
protected:
  // A running total over the raw output since the start, so tests compare it with an earlier count
  // and not with zero.
  std::size_t Bells() const {
    return static_cast<std::size_t>(std::ranges::count(terminal_->Raw(), '\a'));
  }
};

// A paste that goes past the line's limit keeps what fits, whole characters only, and rings the
// bell; so does every key typed into the full line. What is entered is what the line showed.
TEST_P(LineLimitTest, KeysPastTheLimitAreRefusedWithTheBell) {
  const LimitCase &c = GetParam();
  terminal_->Resize(24, 1200); // the whole line on one row of the screen
  for (const Step &step : c.before) {
    Enter(step);
  }
  // At the command prompt the screen line starts with the prompt, so it is put before the expected
  // text. The same flag goes with the keys typed below, to tell a command from an answer.
  const bool command = c.before.empty();
  const std::string line = (command ? std::string(messages::kPrompt) : std::string()) + c.kept;
  const std::size_t bells = Bells();
  Type({c.typed, command});
  ASSERT_TRUE(terminal_->ReadUntil([&] { return terminal_->CurrentLine() == line; }))
      << terminal_->CurrentLine().size() << " shown of " << line.size();
  EXPECT_TRUE(terminal_->ReadUntil([&] { return Bells() > bells; }));
  // Counted afresh, because the bells of the paste would otherwise satisfy the wait for the bell
  // of the single key.
  const std::size_t afterPaste = Bells();
  Type({"z", command});
  EXPECT_TRUE(terminal_->ReadUntil([&] { return Bells() > afterPaste; }));
  EXPECT_EQ(line, terminal_->CurrentLine());
  Enter({"", command});
  // The command rows put nothing into a list, so for them the screen is the only evidence.
  if (!command) {
    EXPECT_EQ(Records({c.kept}), StoredList1());
  }
}

// A text line holds 1023 bytes; a command holds 127, with blanks in front not counted, so three
// blanks and 127 letters stay. After 1022 letters there is room for one byte: the two-byte
// character is refused whole, and the "x" after it still fits. After 1020 letters the first
// three-byte character fills the line exactly and the second is refused.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineLimitTest,
    testing::Values(LimitCase{.name = "Text",
                              .before = {{"1AddToHead"}},
                              .typed = Repeated('t', 1100),
                              .kept = Repeated('t', 1023)},
                    LimitCase{.name = "TwoByteCharacterPastTheEdgeIsLeftOut",
                              .before = {{"1AddToHead"}},
                              .typed = Repeated('t', 1022) + "\xc3\xa9x",
                              .kept = Repeated('t', 1022) + "x"},
                    LimitCase{.name = "ThreeByteCharacterFillsTheLine",
                              .before = {{"1InsAfter"}},
                              .typed = Repeated('t', 1020) + "\xe6\x97\xa5\xe6\x9c\xac",
                              .kept = Repeated('t', 1020) + "\xe6\x97\xa5"},
                    LimitCase{.name = "Command",
                              .before = {},
                              .typed = Repeated('x', 130),
                              .kept = Repeated('x', 127)},
                    LimitCase{.name = "CommandAfterBlanks",
                              .before = {},
                              .typed = "   " + Repeated('x', 130),
                              .kept = "   " + Repeated('x', 127)}),
    [](const testing::TestParamInfo<LimitCase> &info) { return std::string(info.param.name); });

// A byte that begins no character takes one byte of the line, as it does piped.
TEST_F(TerminalEditingTest, BytesThatBeginNoCharacterCountOneByteEach) {
  // 1020 letters leave room for three bytes, so of the five stray ones ff, fe and fd are kept and
  // the last two dropped.
  Enter({"1AddToHead"});
  Enter(Answer(Repeated('t', 1020) + "\xff\xfe\xfd\xfc\xfb"));
  EXPECT_EQ(Records({Repeated('t', 1020) + "\xff\xfe\xfd"}), StoredList1());
}

// The keys that edit, arrows and their escape sequences among them, still work in a full line.
TEST_F(TerminalEditingTest, AFullLineIsStillEdited) {
  terminal_->Resize(24, 1200);
  Enter({"1AddToHead"});
  // Left puts the cursor before the last "t", Backspace leaves 1021 letters before it, and "q"
  // fills the line again. Left then stops before "q", Delete removes it and "r" takes its place:
  // 1021 letters, "r" and the last "t", again 1023 bytes.
  Type(Answer(Repeated('t', 1023) + Keys({kLeft, kBackspace, "q", kLeft, "\x1b[3~", "r"})));
  const std::string edited = Repeated('t', 1021) + "r" + "t";
  ASSERT_TRUE(terminal_->ReadUntil([&] { return terminal_->CurrentLine() == edited; }))
      << terminal_->CurrentLine().substr(1000);
  Enter(Answer(""));
  EXPECT_EQ(Records({edited}), StoredList1());
}

// A file name takes as much as a text, far more than a command.
TEST_F(TerminalEditingTest, FileNameTakesUpTo1023Bytes) {
  Enter({"1AddToHead"});
  Enter(Answer("a"));
  std::string name = home_.Path().string() + "/";
  // Each "./" names the same directory again, so the path grows without any new directory. Seven
  // bytes are left free for the file name.
  while (name.size() < 1023 - 7) {
    name += "./";
  }
  // The loop adds two bytes at a time and can end one past 1016, so the length is made exact here;
  // with the file name the path then has 1023 bytes, and the "xyz" typed after it falls past the
  // limit.
  name.resize(1023 - 7, '/');
  name += "list.sl";
  Enter({"1store"});
  Enter(Answer(name + "xyz"));
  // Reads through the long name itself: the file is found only if the program used all 1023 bytes
  // and none of the three extra ones.
  EXPECT_EQ(Records({"a"}), ReadFile(name));
}

// A bare environment, or the C locale, has no character set that reaches past ASCII; UTF-8 is
// taken then rather than dropping the bytes above 0x7f.
TEST(TerminalLocale, Utf8TextIsKeptWithoutALocale) {
  STRINGLIST_REQUIRE_LINE_EDITING();
  const std::string text = "na\xc3\xafve \xe6\x97\xa5\xe6\x9c\xac";
  for (const std::string_view setting : {"LC_ALL", "LC_ALL=C", "LC_ALL=POSIX"}) {
    SCOPED_TRACE(setting);
    // A new home for each setting, so that a file left by one round cannot satisfy the check of
    // the next.
    Home home;
    Terminal terminal(home,
                      {.environment = {"LANG", "LC_CTYPE", "LANGUAGE", std::string(setting)}});
    ASSERT_TRUE(terminal.Started());
    ASSERT_TRUE(terminal.ReadUntil([&] { return terminal.Editing(); }));
    const std::filesystem::path file = home.Path() / "list.sl";
    terminal.Type("1AddToHead\r");
    ASSERT_TRUE(terminal.ReadUntilText(messages::kInputString));
    // Backspace shows whether the line is read as UTF-8: it must take the whole last character, e6
    // 9c ac, which is why three bytes are cut from the expected text. Read byte by byte, the line
    // would lose only one.
    terminal.Type(text + Keys({kBackspace, "\r1store\r"}));
    ASSERT_TRUE(terminal.ReadUntilText(messages::kInputOutputFile));
    terminal.Type(file.string() + "\rExit\r");
    EXPECT_EQ(0, terminal.ExitStatus());
    EXPECT_EQ(Records({text.substr(0, text.size() - 3)}), ReadFile(file));
  }
}

} // namespace
