// The history file: where it is, how its lines are written and read back, what a session adds
// to it beside other sessions, and the files it leaves alone.
#include "alloc_failure.h"
#include "error_lines.h"
#include "history_file.h"
#include "scratch_directory.h"
#include "scripted_streams.h"
#include "unprivileged.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <ostream>
#include <stdlib.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using history_file::Entries;
using history_file::HistoryFile;
using history_file::Kind;

// C++ escaping doubles each backslash: the file itself shows two backslashes for one, then a
// backslash with t and one with xHH. Encode is expected to begin with exactly these bytes, while
// Decode also takes a header that reads otherwise, as the LaterHeader case below shows.
constexpr std::string_view kHeader = "# stringlist history: KIND LINE, oldest first; in LINE \\\\ "
                                     "is \\, \\t a tab, \\xHH the byte HH\n";

// The parameters stand in the order of the kinds in Entries: commands at 0, texts at 1, indexes at
// 2 and file names at 3. Tests below index by that number or cast it to Kind, so a change of the
// order must be made in all of these places.
Entries EntriesOf(std::vector<std::string> commands, std::vector<std::string> texts = {},
                  std::vector<std::string> indexes = {}, std::vector<std::string> names = {}) {
  return {std::move(commands), std::move(texts), std::move(indexes), std::move(names)};
}

// Both ends are included: prefix "c" from 5 to 7 gives c5, c6, c7. A last below first gives an
// empty list.
std::vector<std::string> Numbered(std::string_view prefix, int first, int last) {
  std::vector<std::string> lines;
  for (int number = first; number <= last; ++number) {
    lines.push_back(std::string(prefix) + std::to_string(number));
  }
  return lines;
}

// The lines a history file's use left on standard error, each with its line feed.
class ErrorText {
public:
  ErrorLines &Lines() { return errors_; }
  // Gives everything written since the object was made, not only what is new;
  // HistoryFileTest::TakeErrors cuts off what was seen before.
  std::string Text() { return out_.Text(); }

private:
  // Must stay ahead of errors_, which is built on it: members are made in the order of their
  // declaration and destroyed in reverse.
  StringOutput out_;
  scripted::ErrorLinesInto errors_{out_};
};

// The mask keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the file
// type. A path that cannot be examined gives 0, which matches none of the modes the tests expect.
mode_t ModeOf(const std::string &path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Files and directories are made as under the usual umask, whatever the test runner's was.
class UsualUmask {
public:
  // umask sets the new mask and returns the old one in the same call, so the constructor can keep
  // it for the destructor. The mask belongs to the whole process; a copy of this object would
  // restore it a second time, hence no copying.
  UsualUmask() : before_(umask(022)) {}
  ~UsualUmask() { umask(before_); }
  UsualUmask(const UsualUmask &) = delete;
  UsualUmask &operator=(const UsualUmask &) = delete;

private:
  mode_t before_;
};

// The three pointers stand for environment values: null is a variable that is not set, which
// differs from one set to an empty string. A path of nullopt means that there is no place for a
// history.
struct LocationCase {
  std::string_view name;
  const char *history;
  const char *stateHome;
  const char *home;
  std::optional<std::string> path;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in a failure,
// instead of the raw bytes of the struct.
void PrintTo(const LocationCase &c, std::ostream *out) {
  *out << c.name;
}

class HistoryLocation : public testing::TestWithParam<LocationCase> {};

// Location gets the values as arguments, so the cases need not change the environment of the test
// process.
TEST_P(HistoryLocation, FollowsTheEnvironment) {
  EXPECT_EQ(GetParam().path,
            history_file::Location(GetParam().history, GetParam().stateHome, GetParam().home));
}

// The order of precedence: a history value that is set wins, relative or not, and an empty one
// gives no path even with the others set. Next comes the state home, but only if it is absolute:
// "s" and "" fall through to the home directory, under .local/state. A slash at the end is not
// doubled, so "/s/" and "/s" give the same path.
INSTANTIATE_TEST_SUITE_P(
    Environments, HistoryLocation,
    testing::Values(
        LocationCase{"Moved", "/tmp/h/history", "/s", "/h", "/tmp/h/history"},
        LocationCase{"MovedRelative", "here/history", nullptr, "/h", "here/history"},
        LocationCase{"TurnedOff", "", "/s", "/h", std::nullopt},
        LocationCase{"StateHome", nullptr, "/s", "/h", "/s/stringlist/history"},
        LocationCase{"StateHomeWithSlash", nullptr, "/s/", "/h", "/s/stringlist/history"},
        LocationCase{"StateHomeRoot", nullptr, "/", "/h", "/stringlist/history"},
        LocationCase{"StateHomeEmpty", nullptr, "", "/h", "/h/.local/state/stringlist/history"},
        LocationCase{"StateHomeRelative", nullptr, "s", "/h", "/h/.local/state/stringlist/history"},
        LocationCase{"Home", nullptr, nullptr, "/h", "/h/.local/state/stringlist/history"},
        LocationCase{"HomeWithSlash", nullptr, nullptr, "/h/",
                     "/h/.local/state/stringlist/history"},
        LocationCase{"HomeEmpty", nullptr, nullptr, "", std::nullopt},
        LocationCase{"Nothing", nullptr, nullptr, nullptr, std::nullopt}),
    [](const testing::TestParamInfo<LocationCase> &info) { return std::string(info.param.name); });

TEST(HistoryFormat, WritesOneReadableLinePerEntryAfterItsHeader) {
  // The texts cover the rules for blanks: those inside stay as they are, while the one before
  // "both" and the two after "ends" are written as \x20, so that no blank at an end of the line
  // goes unseen. The empty text still gets its line, the kind and one blank.
  const Entries entries =
      EntriesOf({"1AddToHead", "help"}, {"two words", "caf\xc3\xa9", "a\tb\\c", " both ends  ", ""},
                {"3"}, {"notes.list"});
  EXPECT_EQ(std::string(kHeader) + "command 1AddToHead\n"
                                   "command help\n"
                                   "text two words\n"
                                   "text caf\xc3\xa9\n"
                                   "text a\\tb\\\\c\n"
                                   "text \\x20both ends\\x20\\x20\n"
                                   "text \n"
                                   "index 3\n"
                                   "file notes.list\n",
            history_file::Encode(entries));
}

// The man page shows a file as the program writes it.
TEST(HistoryFormat, TheManPagesExampleIsAFileAsTheProgramWritesIt) {
  const std::string page = ReadFile(STRINGLIST_MAN_PAGE);
  // The search takes in the .EX request and the header's start together, so an example of
  // something else in the page is not taken for this one.
  const std::size_t start = page.find(".EX\n# stringlist history");
  ASSERT_NE(std::string::npos, start) << "no example of a history file in the man page";
  // The 4 is the length of ".EX\n", skipped at the front and therefore taken off the length too.
  // The example ends right before ".EE", with its last line feed kept, which Decode needs to
  // accept the last line.
  std::string example = page.substr(start + 4, page.find(".EE\n", start) - start - 4);
  // The page's escapes for a backslash and an e with an acute accent.
  for (const auto &[escaped, byte] :
       {std::pair<std::string_view, std::string_view>{"\\e", "\\"}, {"\\('e", "\xc3\xa9"}}) {
    // The search goes on after the byte just put in, not at it. Otherwise the page's \ee, which
    // stands for a backslash and an e, would turn into \e and then be replaced once more.
    for (std::size_t at = example.find(escaped); at != std::string::npos;
         at = example.find(escaped, at + byte.size())) {
      example.replace(at, escaped.size(), byte);
    }
  }
  const history_file::Decoded decoded = history_file::Decode(example);
  EXPECT_EQ(0U, decoded.badLine);
  // Encoding again must give the same bytes, so the example has to have the exact header, the
  // order of kinds and the escapes that Encode uses, not just any form that Decode accepts.
  EXPECT_EQ(example, history_file::Encode(decoded.entries));
  EXPECT_EQ(EntriesOf({"1AddToHead"},
                      {"caf\xc3\xa9 au lait", "  two blanks before it, a tab after it:\t"}, {},
                      {"notes.sl"}),
            decoded.entries);
}

struct EscapeCase {
  std::string_view name;
  std::string entry;
  std::string written; // the entry's line without "text " and its line feed
};

void PrintTo(const EscapeCase &c, std::ostream *out) {
  *out << c.name;
}

class HistoryEscape : public testing::TestWithParam<EscapeCase> {};

// Checks both directions on one entry: the exact line that Encode makes, then that Decode gives
// back the same bytes with no bad line.
TEST_P(HistoryEscape, WritesWhatIsNoPrintableCharacterAsItsBytesAndReadsItBack) {
  const Entries entries = EntriesOf({}, {GetParam().entry});
  const std::string bytes = history_file::Encode(entries);
  EXPECT_EQ(std::string(kHeader) + "text " + GetParam().written + "\n", bytes);
  const history_file::Decoded decoded = history_file::Decode(bytes);
  EXPECT_EQ(0U, decoded.badLine);
  EXPECT_EQ(entries, decoded.entries);
}

// Valid UTF-8 stays readable and all else is escaped byte by byte. C1 controls are valid
// characters yet are escaped: U+0085 is, U+00A0 right after them is not. In CutCharacter only the
// lone lead byte is escaped and the parenthesis after it stays. The overlong form, the surrogate
// U+D800 and U+110000, one past the last character, are no characters at all. Zero gives its
// length because a plain literal would end at the zero byte.
INSTANTIATE_TEST_SUITE_P(
    Bytes, HistoryEscape,
    testing::Values(EscapeCase{"Tab", "\t", "\\t"}, EscapeCase{"Backslash", "\\", "\\\\"},
                    EscapeCase{"BackslashBeforeX", "\\x41", "\\\\x41"},
                    EscapeCase{"Zero", std::string("a\0b", 3), "a\\x00b"},
                    EscapeCase{"Control", "\x01\x1b[m\x1f", "\\x01\\x1b[m\\x1f"},
                    EscapeCase{"LineFeedAndReturn", "\n\r", "\\x0a\\x0d"},
                    EscapeCase{"Delete", "\x7f", "\\x7f"},
                    EscapeCase{"BlanksInside", "a  b", "a  b"},
                    EscapeCase{"BlanksOnly", "  ", "\\x20\\x20"},
                    EscapeCase{"TwoByteCharacter", "\xc3\xa9", "\xc3\xa9"},
                    EscapeCase{"FourByteCharacter", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
                    EscapeCase{"LastCharacter", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
                    EscapeCase{"C1Control", "\xc2\x85", "\\xc2\\x85"},
                    EscapeCase{"FirstAfterC1", "\xc2\xa0", "\xc2\xa0"},
                    EscapeCase{"LoneByte", "\xff", "\\xff"},
                    EscapeCase{"CutCharacter", "\xc3(", "\\xc3("},
                    EscapeCase{"CutAtTheEnd", "a\xe2\x82", "a\\xe2\\x82"},
                    EscapeCase{"Overlong", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
                    EscapeCase{"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
                    EscapeCase{"PastTheLastCharacter", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"}),
    [](const testing::TestParamInfo<EscapeCase> &info) { return std::string(info.param.name); });

TEST(HistoryFormat, EveryByteOfEveryKindComesBackAsItWas) {
  Entries entries;
  for (std::size_t kind = 0; kind < history_file::kKinds; ++kind) {
    for (int byte = 0; byte < 256; ++byte) {
      // Puts each byte value once at the start and, doubled, at the end of some entry: byte 0
      // gives 00, a bar, ff ff. Blanks thus come at both ends too, 0x20 in front when byte is 32
      // and two behind when it is 223.
      entries[kind].push_back(std::string(1, static_cast<char>(byte)) + "|" +
                              std::string(2, static_cast<char>(255 - byte)));
    }
    // The longest entry allowed, of bytes that each take four characters when written. It comes
    // back only if the limit counts the entry's bytes and not the length of its line. With it a
    // kind has 257 entries, well below the thousand at which old ones are dropped.
    entries[kind].push_back(std::string(history_file::kMaxEntryBytes, '\xff'));
  }
  const std::string bytes = history_file::Encode(entries);
  const history_file::Decoded decoded = history_file::Decode(bytes);
  EXPECT_EQ(0U, decoded.badLine);
  EXPECT_EQ(entries, decoded.entries);
  // Nothing but line feeds ends or moves a line on a screen.
  EXPECT_TRUE(std::none_of(bytes.begin(), bytes.end(), [](char c) {
    // Where char is signed, a byte from 0x80 up would be negative and pass for a control below
    // 0x20; the cast prevents that.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\n') || byte == 0x7f;
  }));
}

struct DamageCase {
  std::string_view name;
  std::string bytes;
  std::size_t badLine;
};

void PrintTo(const DamageCase &c, std::ostream *out) {
  *out << c.name;
}

class HistoryDamage : public testing::TestWithParam<DamageCase> {};

TEST_P(HistoryDamage, FirstLineThatIsNoEntryIsFound) {
  const history_file::Decoded decoded = history_file::Decode(GetParam().bytes);
  EXPECT_EQ(GetParam().badLine, decoded.badLine);
  // One bad line voids the whole file: entries read from the good lines before it must not be
  // handed out.
  if (decoded.badLine != 0) {
    EXPECT_EQ(Entries{}, decoded.entries);
  }
}

const std::string kGood = std::string(kHeader) + "command 1AddToHead\n";

// Decode accepts more than Encode writes: upper-case hex digits, bare blanks at the ends, kinds in
// any order. It refuses a last line without its line feed, which is how a file cut short shows.
// The limit applies to the decoded entry: 1022 letters and two escapes make 1024 bytes, one too
// many. Some literals are split in two because a hex escape takes in every hex digit that follows,
// so "\x7f" directly before "ELF" would swallow the E.
INSTANTIATE_TEST_SUITE_P(
    Files, HistoryDamage,
    testing::Values(DamageCase{"Empty", "", 0}, DamageCase{"HeaderOnly", std::string(kHeader), 0},
                    DamageCase{"Good", kGood, 0},
                    DamageCase{"LaterHeader", "# stringlist history 2\ncommand x\n", 0},
                    DamageCase{"AnyOrderOfKinds", kGood + "file a\ntext b\ncommand c\n", 0},
                    DamageCase{"UpperCaseHex", kGood + "text \\xFF\\xaB\n", 0},
                    DamageCase{"BlanksAsTheyAre", kGood + "text  a b \n", 0},
                    DamageCase{"LongestEntry", kGood + "text " + std::string(1023, 'a') + "\n", 0},
                    DamageCase{"NoHeader", "command 1AddToHead\n", 1},
                    DamageCase{"SomeOtherFile",
                               "\x7f"
                               "ELF\x02\x01\x01\n",
                               1},
                    DamageCase{"CutShort", kGood + "text abc", 3},
                    DamageCase{"UnknownKind", kGood + "verb x\n", 3},
                    DamageCase{"NoBlankAfterTheKind", kGood + "command\n", 3},
                    DamageCase{"LiteralTab", kGood + "text a\tb\n", 3},
                    DamageCase{"CarriageReturn", kGood + "text a\r\n", 3},
                    DamageCase{"ZeroByte", kGood + std::string("text a\0\n", 8), 3},
                    DamageCase{"UnknownEscape", kGood + "text \\q\n", 3},
                    DamageCase{"BackslashAtTheEnd", kGood + "text a\\\n", 3},
                    DamageCase{"ShortHex", kGood + "text \\x4\n", 3},
                    DamageCase{"NoHex", kGood + "text \\xzz\n", 3},
                    DamageCase{"ByteOfNoCharacter", kGood + "text \xff\n", 3},
                    DamageCase{"LiteralC1Control",
                               kGood + "text \xc2\x9b"
                                       "2J\n",
                               3},
                    DamageCase{"EntryTooLong", kGood + "text " + std::string(1024, 'a') + "\n", 3},
                    DamageCase{"EscapedEntryTooLong",
                               kGood + "text " + std::string(1022, 'a') + "\\x41\\x41\n", 3},
                    DamageCase{"BadLineAfterGoodOnes", kGood + "text a\ntext b\n\n", 5}),
    [](const testing::TestParamInfo<DamageCase> &info) { return std::string(info.param.name); });

TEST(HistoryFormat, KeepsTheNewestOfEachKind) {
  std::string bytes(kHeader);
  // These are 1005 commands, five more than a kind may hold, so c0 to c4 go and c5 to c1004 stay.
  // The single text is counted apart and is not pushed out.
  for (const std::string &command : Numbered("c", 0, 1004)) {
    bytes += "command " + command + "\n";
  }
  bytes += "text t\n";
  const history_file::Decoded decoded = history_file::Decode(bytes);
  EXPECT_EQ(EntriesOf(Numbered("c", 5, 1004), {"t"}), decoded.entries);

  // Append keeps the same limit: 998 held and 5 added make 1003, so c1 to c3 go, leaving 995 old
  // and 5 new. The kinds with room keep all they had.
  Entries held = EntriesOf(Numbered("c", 1, 998), {"t1"});
  history_file::Append(held, EntriesOf(Numbered("n", 1, 5), {"t2"}, {"7"}));
  std::vector<std::string> commands = Numbered("c", 4, 998);
  for (const std::string &added : Numbered("n", 1, 5)) {
    commands.push_back(added);
  }
  EXPECT_EQ(EntriesOf(commands, {"t1", "t2"}, {"7"}), held);
}

class HistoryFileTest : public testing::Test {
protected:
  // What a load or a save leaves on the errors of `file`, which a test makes with Errors().
  std::string Load(HistoryFile &file, Entries &entries) {
    // The entries go out through the parameter so that the return value can be the error text,
    // which lets a test compare it in one line.
    entries = file.Load();
    return TakeErrors();
  }

  std::string Save(HistoryFile &file) {
    file.Save();
    return TakeErrors();
  }

  // Reads through a new HistoryFile, so the result is what lies on the disk and not what the
  // object under test remembers. It also expects the load to report nothing.
  Entries LoadedFrom(const std::string &path) {
    HistoryFile file(path, Errors());
    Entries entries;
    EXPECT_EQ("", Load(file, entries));
    return entries;
  }

  ErrorLines &Errors() { return errors_->Lines(); }

  std::string TakeErrors() {
    std::string text = errors_->Text();
    // The text grows over the whole test and taken_ counts the characters already handed out. With
    // 40 taken and 70 there now, the last 30 are returned and taken_ becomes 70.
    text.erase(0, taken_);
    taken_ += text.size();
    return text;
  }

  std::optional<ErrorText> errors_{std::in_place};
  std::size_t taken_ = 0;

  // Stands before directory_ so that the scratch directory is made under this mask, and removed
  // before the old mask comes back.
  UsualUmask umask_;
  ScratchDirectory directory_{"history"};
  // Needs directory_ to be made first. The directories state and stringlist do not exist yet: a
  // test either lets Save make them or makes them itself before it writes a file there.
  const std::string path_ = directory_ / "state/stringlist/history";
};

TEST_F(HistoryFileTest, SavesIntoPrivateDirectoriesAndLoadsBack) {
  HistoryFile file(path_, Errors());
  Entries loaded;
  EXPECT_EQ("", Load(file, loaded));
  // A history that does not exist yet is the normal first start: it loads as empty and without an
  // error line.
  EXPECT_EQ(Entries{}, loaded);
  const Entries added =
      EntriesOf({"1AddToHead", "1Insert"}, {"a\tb", "\xff\x01"}, {"3"}, {"notes.list"});
  for (std::size_t kind = 0; kind < history_file::kKinds; ++kind) {
    for (const std::string &line : added[kind]) {
      file.Add(static_cast<Kind>(kind), line);
    }
  }
  EXPECT_EQ("", Save(file));
  // Under the mask 022 a plain mkdir with 0777 would give 0755 and a new file 0644, so these modes
  // show that Save asks for private ones itself.
  EXPECT_EQ(0700U, ModeOf(directory_ / "state"));
  EXPECT_EQ(0700U, ModeOf(directory_ / "state/stringlist"));
  EXPECT_EQ(0600U, ModeOf(path_));
  EXPECT_EQ(added, LoadedFrom(path_));
  EXPECT_TRUE(ReadFile(path_).starts_with(kHeader));
}

TEST_F(HistoryFileTest, SessionThatAddsNothingWritesNothing) {
  HistoryFile file(path_, Errors());
  Entries loaded;
  EXPECT_EQ("", Load(file, loaded));
  EXPECT_EQ("", Save(file));
  // Not even the directories on the way to the file may appear.
  EXPECT_EQ(std::vector<std::string>{}, directory_.Names());
}

TEST_F(HistoryFileTest, KeepsEachLineOnceInARowAndNoLineTooLongToRecall) {
  HistoryFile file(path_, Errors());
  // Only a repeat right after its equal is dropped: the last x stays because y came between.
  for (const std::string_view line : {"x", "x", "y", "x"}) {
    file.Add(Kind::kCommand, line);
  }
  // One byte over the limit: the line is left out without an error, as the empty result of Save
  // shows. The next line, exactly at the limit, is kept.
  file.Add(Kind::kIndex, std::string(history_file::kMaxEntryBytes + 1, '1'));
  file.Add(Kind::kIndex, std::string(history_file::kMaxEntryBytes, '2'));
  EXPECT_EQ("", Save(file));
  EXPECT_EQ(EntriesOf({"x", "y", "x"}, {}, {std::string(history_file::kMaxEntryBytes, '2')}),
            LoadedFrom(path_));
}

TEST_F(HistoryFileTest, EachSessionAddsItsLinesToWhatTheFileHoldsWhenItEnds) {
  ASSERT_TRUE(fs::create_directories(fs::path(path_).parent_path()));
  ASSERT_TRUE(WriteFile(path_, std::string(kHeader) + "command before\n"));
  HistoryFile first(path_, Errors());
  HistoryFile second(path_, Errors());
  Entries loaded;
  // Both sessions load before either saves, so the second must read the file again when it saves;
  // writing what it had loaded plus its own lines would lose the first one's.
  EXPECT_EQ("", Load(first, loaded));
  EXPECT_EQ("", Load(second, loaded));
  EXPECT_EQ(EntriesOf({"before"}), loaded);
  first.Add(Kind::kCommand, "first");
  second.Add(Kind::kCommand, "second");
  // Typed before the first session's text but saved after it: the order in the file follows the
  // saves, not the time of typing.
  second.Add(Kind::kText, "typed second");
  first.Add(Kind::kText, "typed first");
  EXPECT_EQ("", Save(first));
  EXPECT_EQ("", Save(second));
  EXPECT_EQ(EntriesOf({"before", "first", "second"}, {"typed first", "typed second"}),
            LoadedFrom(path_));
  // Saved, the lines are not added again.
  EXPECT_EQ("", Save(first));
  EXPECT_EQ(EntriesOf({"before", "first", "second"}, {"typed first", "typed second"}),
            LoadedFrom(path_));
}

TEST_F(HistoryFileTest, DropsTheOldestBeyondAThousandOfAKind) {
  HistoryFile full(path_, Errors());
  // Fills one kind to its limit exactly. The next session's two names then push out old1 and old2,
  // leaving 998 old ones and 2 new, while the text, of another kind, stays.
  for (const std::string &line : Numbered("old", 1, 1000)) {
    full.Add(Kind::kFileName, line);
  }
  full.Add(Kind::kText, "text");
  EXPECT_EQ("", Save(full));
  HistoryFile next(path_, Errors());
  Entries loaded;
  EXPECT_EQ("", Load(next, loaded));
  next.Add(Kind::kFileName, "new1");
  next.Add(Kind::kFileName, "new2");
  EXPECT_EQ("", Save(next));
  std::vector<std::string> names = Numbered("old", 3, 1000);
  names.insert(names.end(), {"new1", "new2"});
  EXPECT_EQ(EntriesOf({}, {"text"}, {}, names), LoadedFrom(path_));
}

// The lines of session `session` begin so.
std::string SessionPrefix(int session) {
  // The dash at the end keeps one prefix from being the start of another: without it s1 would also
  // match the lines of s10.
  std::string prefix(1, 's');
  prefix += std::to_string(session);
  prefix += '-';
  return prefix;
}

// Sessions that end at once, in processes of their own, each saving many times: every line of
// every one is in the file afterwards, in each session's order.
TEST_F(HistoryFileTest, SessionsEndingAtOnceLoseNoLine) {
  constexpr int kSessions = 8;
  constexpr int kSaves = 20;
  int start[2] = {-1, -1};
  // The pipe is a starting gate: no byte is ever written to it. The children block in read until
  // every copy of its writing end is closed, and then all go on together.
  ASSERT_EQ(0, pipe(start));
  std::vector<pid_t> children;
  for (int session = 0; session < kSessions; ++session) {
    const pid_t child = fork();
    if (child == 0) {
      // The child inherited a copy of the writing end. Left open, it would keep the child's own
      // read, and those of the others, from ever seeing the end of the pipe.
      close(start[1]);
      char go = 0;
      [[maybe_unused]] const ssize_t got = read(start[0], &go, 1); // until the pipe closes
      // A child's memory is its own after the fork, so text it wrote to the fixture's errors would
      // never reach the parent. It collects them here and reports through its exit status.
      ErrorText errors;
      for (int save = 0; save < kSaves; ++save) {
        // A new object for each save makes every round a whole session: load, add one line, save.
        HistoryFile file(path_, errors.Lines());
        file.Load();
        file.Add(Kind::kCommand, SessionPrefix(session) + std::to_string(save));
        file.Save();
      }
      // Ends the child on the spot, without running the fixture's destructors, which belong to the
      // parent, or going on with the rest of the test.
      _exit(errors.Text().empty() ? 0 : 1);
    }
    children.push_back(child);
  }
  close(start[0]);
  // Closes the last writing end once all children are forked, which lets them start.
  close(start[1]);
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    // A child killed by a signal counts as a failure too, not only one that exits with 1.
    const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(clean) << "a session saw an error";
  }
  const std::vector<std::string> saved = LoadedFrom(path_)[0];
  // 8 sessions with 20 saves make 160 lines, far below the thousand of a kind, so a missing line
  // was lost and not dropped for age.
  EXPECT_EQ(static_cast<std::size_t>(kSessions * kSaves), saved.size());
  for (int session = 0; session < kSessions; ++session) {
    const std::string prefix = SessionPrefix(session);
    std::vector<std::string> kept;
    // The sessions' lines may be mixed in any way; copy_if keeps their order, so comparing with
    // the numbers 0 to 19 checks the order within one session.
    std::copy_if(saved.begin(), saved.end(), std::back_inserter(kept),
                 [&](const std::string &line) { return line.starts_with(prefix); });
    const std::vector<std::string> own = Numbered(prefix, 0, kSaves - 1);
    EXPECT_EQ(own, kept) << "session " << session;
  }
}

// A file the program cannot read, or did not write, is neither read nor written: one line says
// so, and the file stays as it was.
struct UnusableCase {
  std::string_view name;
  // Puts the unusable thing at the path, in a new scratch directory, before the history is loaded.
  std::function<void(const std::string &path)> make;
  // Only the middle of the expected line, between the path and the words common to all cases.
  std::string reason;
};

void PrintTo(const UnusableCase &c, std::ostream *out) {
  *out << c.name;
}

class UnusableHistory : public testing::TestWithParam<UnusableCase> {};

// What a path holds: its type, size and time of change, and the bytes of a small file.
std::string StateOf(const std::string &path) {
  // lstat looks at the path itself and does not follow a symbolic link.
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) {
    return "none";
  }
  // Files from 1 MiB up are compared without their bytes, which spares reading the 64 MiB of the
  // TooLarge case. Nor is anything but a regular file opened: reading a fifo that has no writer
  // would block. The time of change, to the nanosecond, still shows a rewrite with equal bytes.
  constexpr off_t kSmall = off_t{1} << 20;
  return std::to_string(status.st_mode) + ":" + std::to_string(status.st_size) + ":" +
         std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec) +
         ":" + (S_ISREG(status.st_mode) && status.st_size < kSmall ? ReadFile(path) : "");
}

TEST_P(UnusableHistory, IsLeftAsItIsWithOneLine) {
  ScratchDirectory directory("history");
  const std::string path = directory / "history";
  GetParam().make(path);
  const std::string before = StateOf(path);
  ErrorText errors;
  HistoryFile file(path, errors.Lines());
  EXPECT_EQ(Entries{}, file.Load());
  // After the failed load a line is added and saved all the same: both must stay silent, since the
  // text compared below is the whole of the errors.
  file.Add(Kind::kCommand, "1IsEmpty");
  file.Save();
  EXPECT_EQ("stringlist: " + path + ": " + GetParam().reason + "; left as it is, no history kept\n",
            errors.Text());
  EXPECT_EQ(before, StateOf(path));
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnusableHistory,
    testing::Values(
        UnusableCase{"Directory", [](const std::string &path) { fs::create_directory(path); },
                     "Is a directory"},
        UnusableCase{"Fifo", [](const std::string &path) { mkfifo(path.c_str(), 0600); },
                     "not a regular file"},
        UnusableCase{"TooLarge",
                     [](const std::string &path) {
                       WriteFile(path, kHeader);
                       fs::resize_file(path, std::uintmax_t{64} << 20);
                     },
                     "too large for a history file"},
        UnusableCase{"Damaged",
                     [](const std::string &path) {
                       WriteFile(path, std::string(kHeader) + "command a\ncommand \x01\n");
                     },
                     "line 3 is not a history entry"},
        UnusableCase{"NotAHistory", [](const std::string &path) { WriteFile(path, "my notes\n"); },
                     "line 1 is not a history entry"}),
    [](const testing::TestParamInfo<UnusableCase> &info) { return std::string(info.param.name); });

// A path that leads through a file names none.
TEST(UnusableHistoryPath, ThroughAFileIsNotADirectory) {
  ScratchDirectory directory("history");
  ASSERT_TRUE(WriteFile(directory / "file", "x"));
  const std::string path = directory / "file/history";
  ErrorText errors;
  // The parent of the path is a regular file, so looking it up fails with "Not a directory", not
  // with the "No such file" of a first start; it must not be taken for an empty history.
  HistoryFile file(path, errors.Lines());
  EXPECT_EQ(Entries{}, file.Load());
  file.Add(Kind::kCommand, "1IsEmpty");
  file.Save();
  EXPECT_EQ("stringlist: " + path + ": Not a directory; left as it is, no history kept\n",
            errors.Text());
  EXPECT_EQ("x", ReadFile(directory / "file"));
}

TEST_F(HistoryFileTest, FileDamagedSinceItWasLoadedIsNotWritten) {
  HistoryFile file(path_, Errors());
  Entries loaded;
  // At this point there is no file, so the load succeeds and the history counts as usable. Only
  // the check that Save makes of the file's present content can find the damage.
  EXPECT_EQ("", Load(file, loaded));
  ASSERT_TRUE(fs::create_directories(fs::path(path_).parent_path()));
  ASSERT_TRUE(WriteFile(path_, "written by another program\n"));
  file.Add(Kind::kCommand, "1IsEmpty");
  EXPECT_EQ("stringlist: " + path_ +
                ": line 1 is not a history entry; the lines of this session are not kept\n",
            Save(file));
  EXPECT_EQ("written by another program\n", ReadFile(path_));
}

// Written in place, a write cut short would leave part of a file: it is not written at all.
TEST_F(HistoryFileTest, FileThatCouldOnlyBeWrittenInPlaceIsLeftAsItIs) {
  ASSERT_TRUE(fs::create_directories(fs::path(path_).parent_path()));
  const std::string kept = std::string(kHeader) + "command kept\n";
  ASSERT_TRUE(WriteFile(path_, kept));
  // Gives the file a second hard link. Replacing it by renaming a new file over path_ would leave
  // the other name with the old content, so only writing in place could serve both.
  ASSERT_EQ(0, link(path_.c_str(), (directory_ / "second-name").c_str()));
  HistoryFile file(path_, Errors());
  Entries loaded;
  EXPECT_EQ("", Load(file, loaded));
  // Such a file can still be read: the recalled lines are there, and only the saving is refused.
  EXPECT_EQ(EntriesOf({"kept"}), loaded);
  file.Add(Kind::kCommand, "new");
  EXPECT_EQ("stringlist: " + path_ +
                ": Operation not supported; the lines of this session are not kept\n",
            Save(file));
  EXPECT_EQ(kept, ReadFile(path_));
}

// What only an ordinary user meets: a file it may not read, a directory it may not write.
TEST(HistoryPermissions, UnreadableFileAndUnwritableDirectoryEachCostOneLine) {
  ScratchDirectory directory("history");
  const std::string unreadable = directory / "unreadable";
  ASSERT_TRUE(WriteFile(unreadable, std::string(kHeader)));
  // Mode 0 does not stop the superuser, nor does 0555 on the directory below, which is why the
  // sessions run through AsUnprivileged.
  ASSERT_EQ(0, chmod(unreadable.c_str(), 0));
  const std::string closed = directory / "closed";
  ASSERT_EQ(0, mkdir(closed.c_str(), 0555));
  const std::string unwritable = closed + "/history";
  // The lambda tells by number which half went wrong: 1 for the unreadable file, 2 for the
  // directory that takes no new file.
  const int status = AsUnprivileged([&] {
    ErrorText errors;
    HistoryFile first(unreadable, errors.Lines());
    first.Load();
    first.Add(Kind::kCommand, "x");
    first.Save();
    if (errors.Text() !=
        "stringlist: " + unreadable + ": Permission denied; left as it is, no history kept\n") {
      return 1;
    }
    ErrorText more;
    HistoryFile second(unwritable, more.Lines());
    // No file is there and the directory can be searched, so this load is silent; the one line
    // expected comes from the save.
    second.Load();
    second.Add(Kind::kCommand, "x");
    second.Save();
    return more.Text() == "stringlist: " + unwritable +
                              ": Permission denied; the lines of this session are not kept\n"
               ? 0
               : 2;
  });
  EXPECT_EQ(0, status);
  EXPECT_EQ(kHeader, ReadFile(unreadable));
  EXPECT_TRUE(fs::is_empty(closed));
}

// Memory that runs out anywhere in a load, an added line or a save costs the session at most
// one line, and the file holds what it held or that and the new line, never part of it.
TEST_F(HistoryFileTest, MemoryThatRunsOutCostsAtMostOneLine) {
  const Entries held = EntriesOf(Numbered("c", 1, 5), {"t"}, {"1"}, {"f"});
  Entries after = held;
  after[0].push_back("new");
  const std::string before = history_file::Encode(held);
  // The two contents the file may have after any failure: untouched, or complete with the new
  // line.
  const std::string withTheNewLine = history_file::Encode(after);
  ASSERT_TRUE(fs::create_directories(fs::path(path_).parent_path()));
  std::optional<HistoryFile> file;
  std::optional<ErrorText> errors;
  Entries loaded;
  // Puts everything back for one run: the file's old content, no errors and an unused HistoryFile.
  // The old HistoryFile goes first because it was given the lines of the ErrorText that emplace
  // then replaces.
  const auto fresh = [&] {
    ASSERT_TRUE(WriteFile(path_, before));
    file.reset();
    errors.emplace();
    file.emplace(path_, errors->Lines());
  };
  fresh();
  const std::int64_t failed = SweepAllocationFailures(
      [&] {
        loaded = file->Load();
        file->Add(Kind::kCommand, "new");
        file->Save();
      },
      [&](std::int64_t k, bool triggered) {
        // Each run is judged by what it left: at most one error line, one of the two whole files,
        // and a load that gave all entries or none. A run in which no allocation failed must have
        // done its full work without a word.
        const std::string text = errors->Text();
        const std::string bytes = ReadFile(path_);
        EXPECT_LE(std::count(text.begin(), text.end(), '\n'), 1) << "k = " << k << ": " << text;
        EXPECT_TRUE(bytes == before || bytes == withTheNewLine) << "k = " << k << ": " << bytes;
        EXPECT_TRUE(loaded == held || loaded == Entries{}) << "k = " << k;
        if (!triggered) {
          EXPECT_EQ("", text);
          EXPECT_EQ(withTheNewLine, bytes);
        }
        // The next run must not start from a file that already has the new line, or from errors
        // already written.
        fresh();
      });
  // Guards the test itself: had no allocation been made to fail, the checks above would have
  // proved nothing.
  EXPECT_GT(failed, 0);
}

} // namespace
