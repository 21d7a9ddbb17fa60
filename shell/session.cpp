// The command loop: prompt, read the command, find its row, read the row's arguments, run it;
// until "Exit", the end of the input, or a stream that fails.
#include "session.h"

#include "command_hint.h"
#include "command_table.h"
#include "console_output.h"
#include "console_reader.h"
#include "error_lines.h"
#include "messages.h"
#include "session_recorder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <stringlist/string_list.h>

using stringlist::StringList;

namespace {

using Status = ConsoleReader::Status;

// An index that could not be read is given to the row as 0, the place of the base element,
// which no operation accepts: the row then reports a bad index as for any index out of range.
constexpr std::int32_t kUnreadableIndex = 0;

// The session as the rows of each list see it.
class SessionViews {
public:
  SessionViews(StringList &list1, StringList &list2, ConsoleOutput &out, ErrorLines &errors,
               const SessionFile *file)
      : views_{{{list1, messages::kList1, list2, out, errors, file},
                {list2, messages::kList2, list1, out, errors, file}}} {}

  SessionView &operator[](WhichList list) noexcept {
    return views_[static_cast<std::size_t>(list)];
  }

private:
  std::array<SessionView, 2> views_;
};

// Where the lines on standard error go when the session is given nowhere for them.
class NoErrorLines final : public ErrorLines {
public:
  void Write(std::initializer_list<std::string_view> /*parts*/) noexcept override {}
};

// Whether a read's status ends the session (the end of input, a failed stream).
bool EndsSession(Status status) noexcept {
  return status == Status::kEndOfInput || status == Status::kReadError ||
         status == Status::kWriteError;
}

Status ReadIndex(ConsoleReader &reader, std::string_view prompt, std::int32_t &index) {
  const Status status = reader.ReadIndex(prompt, index);
  if (status == Status::kNotAnIndex) {
    index = kUnreadableIndex;
    return Status::kOk;
  }
  return status;
}

// Reads the row's arguments in its order, each after its prompt, into `arguments`; `text`
// holds a text or file name. Stops at the first read that does not succeed.
Status ReadArguments(const CommandRow &row, ConsoleReader &reader, std::string &text,
                     Arguments &arguments) {
  for (const Argument &argument : row.arguments) {
    Status status = Status::kOk;
    switch (argument.kind) {
    case ArgumentKind::kNone:
      return Status::kOk;
    case ArgumentKind::kText:
      status = reader.ReadText(argument.prompt, text);
      arguments.text = text.c_str();
      break;
    case ArgumentKind::kFileName:
      status = reader.ReadFileName(argument.prompt, text);
      arguments.text = text.c_str();
      arguments.nameCut = status == Status::kTooLong;
      if (arguments.nameCut) {
        status = Status::kOk;
      }
      break;
    case ArgumentKind::kIndex:
      status = ReadIndex(reader, argument.prompt, arguments.index);
      break;
    case ArgumentKind::kSecondIndex:
      status = ReadIndex(reader, argument.prompt, arguments.secondIndex);
      break;
    }
    if (status != Status::kOk) {
      return status;
    }
  }
  return Status::kOk;
}

SessionEnd EndOf(Status lastRead, const ConsoleReader &reader, const ConsoleOutput &out) {
  if (out.Failed()) {
    return {SessionEnd::Reason::kWriteError, out.Error()};
  }
  if (lastRead == Status::kReadError) {
    return {SessionEnd::Reason::kReadError, reader.ReadError()};
  }
  return {lastRead == Status::kEndOfInput ? SessionEnd::Reason::kEndOfInput
                                          : SessionEnd::Reason::kExit};
}

} // namespace

SessionEnd RunSession(InputSource &source, ConsoleOutput &out, const SessionSettings &settings) {
  StringList list1;
  StringList list2;
  std::optional<SessionRecorder> recorder;
  if (settings.file != nullptr) {
    settings.file->TakeLists(list1, list2);
    recorder.emplace(*settings.file, list1, list2, source, out);
  }
  NoErrorLines noErrors;
  ErrorLines &errors = settings.errors != nullptr ? *settings.errors : noErrors;
  SessionViews views(list1, list2, out, errors, settings.file);
  ConsoleReader reader(source, out, settings.echo);
  std::string command;
  command.reserve(ConsoleReader::kMaxCommand + 1);
  std::string text;
  text.reserve(ConsoleReader::kMaxText + 1);
  Status status = Status::kOk;
  bool goOn = true;
  while (goOn) {
    status = reader.ReadCommand(messages::kPrompt, command);
    if (status == Status::kInterrupted) {
      continue; // the line being typed is gone: a fresh prompt
    }
    const CommandRow *row = status == Status::kOk ? FindRow(command) : nullptr;
    Arguments arguments;
    if (row != nullptr) {
      status = ReadArguments(*row, reader, text, arguments);
    }
    // A row that waited in vain is not run, and nothing runs once the output is lost.
    if (EndsSession(status) || out.Failed()) {
      break;
    }
    if (row == nullptr) {
      out.Print(messages::kUnknownCommand);
      // A person at a terminal is told what the command likely meant, after its line.
      if (source.Typed()) {
        out.Flush();
        WriteHint(HintFor(command, kCommandTable), command, errors);
      }
    } else if (row->endsSession) {
      goOn = false;
    } else if (status == Status::kOk) {
      if (recorder) {
        recorder->RowBegins(*row, arguments);
      }
      RunRow(*row, views[row->actsOn], arguments);
      if (recorder) {
        recorder->RowEnded();
      }
    } // else interrupted at an argument: the row is abandoned, and nothing changes
    if (recorder) {
      recorder->CommandEnded();
    }
    if (settings.afterEachCommand) {
      settings.afterEachCommand(list1, list2);
    }
  }
  if (source.EndsOnALineOfItsOwn()) {
    out.EndLine();
  }
  out.Flush();
  if (settings.file != nullptr) {
    settings.file->Finish();
  }
  return EndOf(status, reader, out);
}
