// Every text the program prints: prompts, messages and the help overview, byte for byte, and
// its lines on standard error.
#pragma once

#include <array>
#include <string_view>

namespace messages {

inline constexpr std::string_view kPrompt = ">";
inline constexpr std::string_view kInputString = "? Input the string:\n";
inline constexpr std::string_view kInputIndex = "? Input the index:\n";
inline constexpr std::string_view kInputFirstIndex = "? Input the first index:\n";
inline constexpr std::string_view kInputSecondIndex = "? Input the second index:\n";
inline constexpr std::string_view kInputInputFile = "? Input the name of InputFile:\n";
inline constexpr std::string_view kInputOutputFile = "? Input the name of OutputFile:\n";

inline constexpr std::string_view kUnknownCommand = "# Unknown command!!! Use \"help\".\n";
inline constexpr std::string_view kError = "# Error!\n";
inline constexpr std::string_view kBadIndex =
    "# Error! The index must be between 1 and NumOfElements.\n";
inline constexpr std::string_view kBadInsertIndex =
    "# Error! The index must be between 1 and (NumOfElements+1).\n";
inline constexpr std::string_view kBadIndices =
    "# Error! Indices must be between 1 and NumOfElements.\n";

inline constexpr std::string_view kAtBase = "The Current Position is at the Base Element\n";
inline constexpr std::string_view kNotAtBase = "The Current Position is NOT at the Base Element\n";
inline constexpr std::string_view kAtHead = "The Current Position is at the Head\n";
inline constexpr std::string_view kNotAtHead = "The Current Position is NOT at the Head\n";
inline constexpr std::string_view kAtTail = "The Current Position is at the Tail\n";
inline constexpr std::string_view kNotAtTail = "The Current Position is NOT at the Tail\n";

// The line that greets the user at a terminal, the version between its two parts.
inline constexpr std::string_view kGreetingBefore = "stringlist ";
inline constexpr std::string_view kGreetingAfter =
    ": \"help\" lists the commands; \"Exit\" or Ctrl-D leaves.\n";

// Every line on standard error starts with the program's name, a colon and a blank.
inline constexpr std::string_view kErrorPrefix = "stringlist: ";

// What follows it when a standard stream fails, before the system's name for the error ("No
// space left on device").
inline constexpr std::string_view kWriteError = "write error: ";
inline constexpr std::string_view kReadError = "read error: ";
// What follows it when memory runs out where no row can report it, as before the first prompt.
inline constexpr std::string_view kOutOfMemory = "out of memory";

// At a terminal, after kUnknownCommand: a line on standard error with what the command
// likely meant, the keywords in quotes.
inline constexpr std::string_view kHintQuote = "\"";
inline constexpr std::string_view kHintBlankAtEnd = "\" has a blank at its end";
inline constexpr std::string_view kHintBlanksAtEnd = "\" has blanks at its end";
inline constexpr std::string_view kHintDidYouMean = "did you mean \"";
inline constexpr std::string_view kHintOr = "\" or \"";
inline constexpr std::string_view kHintQuestion = "\"?";
inline constexpr std::string_view kHintTextOnNextLine =
    "the text goes on the next line, after the prompt";
inline constexpr std::string_view kHintIndexOnNextLine =
    "the index goes on the next line, after the prompt";
inline constexpr std::string_view kHintFileNameOnNextLine =
    "the file name goes on the next line, after the prompt";
inline constexpr std::string_view kHintExit = "\"Exit\" ends the session";

// At a terminal, when the history file cannot be used: its name, kFileErrorSeparator, the
// reason (the system's name for errno, or one of these), then what becomes of the history.
inline constexpr std::string_view kHistoryNotRegular = "not a regular file";
inline constexpr std::string_view kHistoryTooLarge = "too large for a history file";
inline constexpr std::string_view kHistoryLineBefore = "line ";
inline constexpr std::string_view kHistoryLineAfter = " is not a history entry";
inline constexpr std::string_view kHistoryNotRead = "; left as it is, no history kept";
inline constexpr std::string_view kHistoryNotWritten = "; the lines of this session are not kept";

// What follows it after a command that Ctrl-C ended at a terminal.
inline constexpr std::string_view kInterrupted = "interrupted";

// The messages that name the list they are about.
struct ListMessages {
  std::string_view isEmpty;
  std::string_view isNotEmpty;
  std::string_view cleanedEmpty;
  std::string_view empty;
  std::string_view emptyOrBase;
  std::string_view nothingStored; // the reason on standard error for a store of an empty list
};

inline constexpr ListMessages kList1{
    "MyList1 is Empty\n",
    "MyList1 is not Empty\n",
    "MyList1 has been Empty!!!\n",
    "# Error! MyList1 has been Empty.\n",
    "# Error! Either MyList1 has been Empty, or the Current Position has been at the Base "
    "Element.\n",
    "MyList1 is empty: nothing stored",
};

inline constexpr ListMessages kList2{
    "MyList2 is Empty\n",
    "MyList2 is not Empty\n",
    "MyList2 has been Empty!!!\n",
    "# Error! MyList2 has been Empty.\n",
    "# Error! Either MyList2 has been Empty, or the Current Position has been at the Base "
    "Element.\n",
    "MyList2 is empty: nothing stored",
};

// Self-test verdicts, indexed by test number - 1 (Test05 has none).
struct Verdict {
  std::string_view passed;
  std::string_view failed;
};

inline constexpr std::array<Verdict, 4> kVerdicts{{
    {"Test01 passed successfully!\n", "Test01 passed unsuccessfully!\n"},
    {"Test02 passed successfully!\n", "Test02 passed unsuccessfully!\n"},
    {"Test03 passed successfully!\n", "Test03 passed unsuccessfully!\n"},
    {"Test04 passed successfully!\n", "Test04 passed unsuccessfully!\n"},
}};

// The "help" overview; each line is flushed as it is written.
inline constexpr std::array<std::string_view, 13> kHelp{{
    "  #AddToHead    \t\t#GoToNext     \t\t#[]        \n",
    "  #AddToTail    \t\t#GoToPrev     \t\t#+=#       \n",
    "  #AtBase       \t\t#GoToTail     \t\t#=#        \n",
    "  #AtHead       \t\t#InsAfter     \t\t#qsort     \n",
    "  #AtTail       \t\t#InsBefore    \t\t#restore   \n",
    "  #Clean        \t\t#Insert       \t\t#store     \n",
    "  #Current      \t\t#IsEmpty      \t\t#swap      \n",
    "  #Delete       \t\t#LenOfCurrent \t\t#PrintState\n",
    "  #DeleteCurrent\t\t#LenOfElm     \t\thelp       \n",
    "  #GetCurIndex  \t\t#MoveBackward \t\tExit       \n",
    "  #GoToHead     \t\t#MoveForward  \t\t#Test@@    \n",
    "  #GoToIndex    \t\t#NumOfElements\t\t           \n",
    "\t(# = 1 or 2 (1 - MyList1, 2 - MyList2); @@ = 01,..,05)\n",
}};

// When a store or restore fails, the row prints its text on standard output and one line on
// standard error: kErrorPrefix, the file's name, command_line::kFileErrorSeparator and the
// reason. The reason is the system's name for errno, the list's nothingStored, or this for the
// first record that is not well-formed (counted from 1).
inline constexpr std::string_view kRecordBefore = "record ";
inline constexpr std::string_view kRecordAfter = " is not well-formed";

// The session file (-s FILE): what standard error gets when it cannot be kept or a store or
// restore names it, each after kErrorPrefix, the file's name and command_line::kFileErrorSeparator.
namespace session_file {

inline constexpr std::string_view kInUse = "in use by another session";
inline constexpr std::string_view kNotRegular = "not a regular file";
inline constexpr std::string_view kForeign = "not a session file";
inline constexpr std::string_view kVersionBefore = "a session file of version ";
inline constexpr std::string_view kVersionAfter = ", which this program does not read";
// Each followed by the record's place, in bytes from the start of the file.
inline constexpr std::string_view kDamaged = "damaged at byte ";
inline constexpr std::string_view kMalformed = "a record this program does not write at byte ";
inline constexpr std::string_view kNotApplied =
    "a record that does not fit the lists before it at byte ";
// A last record cut short, around its place; the session resumes before it.
inline constexpr std::string_view kCutShortBefore = "the last record, at byte ";
inline constexpr std::string_view kCutShortAfter = ", was cut short: dropped";
// Before the system's name for the error of the write or sync that failed.
inline constexpr std::string_view kNoLongerKept = "no longer kept: ";
// The reason a store or restore of the session's own file (by any of its names) is refused.
inline constexpr std::string_view kOwnFile = "in use as this session's file";

} // namespace session_file

// The command line: the usage text and the version line on standard output, and what standard
// error gets for an option or a file that cannot be used.
namespace command_line {

inline constexpr std::string_view kUsage =
    "Usage: stringlist [OPTION]... [FILE]...\n"
    "An interactive console over two lists of texts, MyList1 and MyList2.\n"
    "Commands are read from standard input, or from the FILEs in order as one input\n"
    "(- is standard input), exactly as if they were piped in.\n"
    "\n"
    "  -x, --echo     write each line read back to standard output after its prompt\n"
    "  -q, --quiet    no greeting at a terminal\n"
    "  -s, --session=FILE\n"
    "                 keep both lists in FILE: a later run with the same FILE resumes them\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "  --             end the options: every later argument is a FILE\n"
    "\n"
    "Type \"help\" at the \">\" prompt for the commands; \"man 1 stringlist\" describes them\n"
    "(before installing: \"man -l doc/stringlist.1\" in the source tree).\n";
inline constexpr std::string_view kVersionPrefix = "stringlist ";

inline constexpr std::string_view kUnknownOptionBefore = "unknown option '";
inline constexpr std::string_view kUnknownOptionAfter = "' (see 'stringlist --help')";
// Between a file's name and the system's description of what went wrong.
inline constexpr std::string_view kFileErrorSeparator = ": ";
inline constexpr std::string_view kStandardInputName = "-";

} // namespace command_line

} // namespace messages
