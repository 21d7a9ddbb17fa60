// Every text of the messages header, each once, with where the program shows it: for the tests
// that must see each one. A text added to the header belongs here too; messages_test.cpp reads
// the header and fails on any text that no entry holds.
#pragma once

#include "messages.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace listed_messages {

enum class Shown {
  kSession,          // on standard output, during a session
  kTerminal,         // on standard output, only when the session reads a terminal
  kTerminalError,    // on standard error, only when the session reads a terminal
  kSessionError,     // on standard error, when a standard stream or memory fails the session
  kFileError,        // on standard error, when a store or restore fails
  kCommandLine,      // on standard output, for an option that shows it
  kCommandLineError, // on standard error, for an option or a file that cannot be used
  kArgument,         // read among the command line's arguments
  kSessionFile,      // on standard error, about the session file (-s)
};

struct ListedText {
  std::string_view text;
  Shown shown;
};

// A list's messages that a session prints on standard output.
constexpr std::array<std::string_view, 5> SessionTextsOf(const messages::ListMessages &list) {
  return {list.isEmpty, list.isNotEmpty, list.cleanedEmpty, list.empty, list.emptyOrBase};
}

inline constexpr auto kAllTexts = [] {
  using namespace messages;
  constexpr std::array kSession{
      kPrompt,         kInputString,     kInputIndex,     kInputFirstIndex, kInputSecondIndex,
      kInputInputFile, kInputOutputFile, kUnknownCommand, kError,           kBadIndex,
      kBadInsertIndex, kBadIndices,      kAtBase,         kNotAtBase,       kAtHead,
      kNotAtHead,      kAtTail,          kNotAtTail,
  };
  constexpr std::array kOthers{
      ListedText{kGreetingBefore, Shown::kTerminal},
      ListedText{kGreetingAfter, Shown::kTerminal},
      ListedText{kHintQuote, Shown::kTerminalError},
      ListedText{kHintBlankAtEnd, Shown::kTerminalError},
      ListedText{kHintBlanksAtEnd, Shown::kTerminalError},
      ListedText{kHintDidYouMean, Shown::kTerminalError},
      ListedText{kHintOr, Shown::kTerminalError},
      ListedText{kHintQuestion, Shown::kTerminalError},
      ListedText{kHintTextOnNextLine, Shown::kTerminalError},
      ListedText{kHintIndexOnNextLine, Shown::kTerminalError},
      ListedText{kHintFileNameOnNextLine, Shown::kTerminalError},
      ListedText{kHintExit, Shown::kTerminalError},
      ListedText{kHistoryNotRegular, Shown::kTerminalError},
      ListedText{kHistoryTooLarge, Shown::kTerminalError},
      ListedText{kHistoryLineBefore, Shown::kTerminalError},
      ListedText{kHistoryLineAfter, Shown::kTerminalError},
      ListedText{kHistoryNotRead, Shown::kTerminalError},
      ListedText{kHistoryNotWritten, Shown::kTerminalError},
      ListedText{kList1.nothingStored, Shown::kFileError},
      ListedText{kList2.nothingStored, Shown::kFileError},
      ListedText{kRecordBefore, Shown::kFileError},
      ListedText{kRecordAfter, Shown::kFileError},
      ListedText{kWriteError, Shown::kSessionError},
      ListedText{kReadError, Shown::kSessionError},
      ListedText{kOutOfMemory, Shown::kSessionError},
      ListedText{kInterrupted, Shown::kTerminalError},
      ListedText{command_line::kUsage, Shown::kCommandLine},
      ListedText{command_line::kVersionPrefix, Shown::kCommandLine},
      ListedText{kErrorPrefix, Shown::kCommandLineError},
      ListedText{command_line::kUnknownOptionBefore, Shown::kCommandLineError},
      ListedText{command_line::kUnknownOptionAfter, Shown::kCommandLineError},
      ListedText{command_line::kFileErrorSeparator, Shown::kCommandLineError},
      ListedText{command_line::kStandardInputName, Shown::kArgument},
      ListedText{session_file::kInUse, Shown::kSessionFile},
      ListedText{session_file::kNotRegular, Shown::kSessionFile},
      ListedText{session_file::kForeign, Shown::kSessionFile},
      ListedText{session_file::kVersionBefore, Shown::kSessionFile},
      ListedText{session_file::kVersionAfter, Shown::kSessionFile},
      ListedText{session_file::kDamaged, Shown::kSessionFile},
      ListedText{session_file::kMalformed, Shown::kSessionFile},
      ListedText{session_file::kNotApplied, Shown::kSessionFile},
      ListedText{session_file::kCutShortBefore, Shown::kSessionFile},
      ListedText{session_file::kCutShortAfter, Shown::kSessionFile},
      ListedText{session_file::kNoLongerKept, Shown::kSessionFile},
      ListedText{session_file::kOwnFile, Shown::kSessionFile},
  };
  std::array<ListedText, kSession.size() + 2 * SessionTextsOf(kList1).size() +
                             2 * kVerdicts.size() + kHelp.size() + kOthers.size()>
      all{};
  std::size_t next = 0;
  const auto add = [&all, &next](std::string_view text) { all[next++] = {text, Shown::kSession}; };
  for (const std::string_view text : kSession) {
    add(text);
  }
  for (const ListMessages &list : {kList1, kList2}) {
    for (const std::string_view text : SessionTextsOf(list)) {
      add(text);
    }
  }
  for (const Verdict &verdict : kVerdicts) {
    add(verdict.passed);
    add(verdict.failed);
  }
  for (const std::string_view line : kHelp) {
    add(line);
  }
  for (const ListedText &other : kOthers) {
    all[next++] = other;
  }
  return all;
}();

} // namespace listed_messages
