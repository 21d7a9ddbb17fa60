// The command loop: prompt, read, find the row, run it, until "Exit" or the end of input.
#include "command_table.h"
#include "console_output.h"

#include <istream>
#include <ostream>
#include <string>

namespace {

// Runs one row. An ErrorCode that no row guards (memory running out inside a sort or a self
// test) is reported here, and the session goes on with the lists as the operation left them.
bool RunRow(const CommandRow &row, RowContext &context) {
  try {
    return row.handler(context);
  } catch (ErrorCode) {
    Print(context.out, messages::kError);
    return true;
  }
}

} // namespace

int RunSession(InputSource &source, std::ostream &out, const SessionObserver &observer) {
  StringList list1;
  StringList list2;
  ConsoleReader reader(source);
  std::string text;
  text.reserve(ConsoleReader::kMaxText + 1);
  RowContext contexts[] = {
      {list1, messages::kList1, list2, reader, out, text},
      {list2, messages::kList2, list1, reader, out, text},
  };
  std::string command;
  command.reserve(ConsoleReader::kMaxCommand + 1);
  for (;;) {
    const ConsoleReader::Status status = reader.ReadCommand(messages::kPrompt, command);
    if (status == ConsoleReader::Status::kEndOfInput) {
      break;
    }
    const CommandRow *row = status == ConsoleReader::Status::kOk ? FindRow(command) : nullptr;
    bool goOn = true;
    if (row == nullptr) {
      Print(out, messages::kUnknownCommand);
    } else {
      RowContext &context = contexts[row->side == ListSide::kList1 ? 0 : 1];
      goOn = RunRow(*row, context) && row->handler != rows::Exit;
    }
    if (observer) {
      observer(list1, list2);
    }
    if (!goOn) {
      break;
    }
  }
  out.flush();
  return 0;
}

int RunSession(InputSource &source, std::ostream &out) {
  return RunSession(source, out, {});
}

int RunSession(std::istream &in, std::ostream &out) {
  StreamSource source(in, out);
  return RunSession(source, out);
}
