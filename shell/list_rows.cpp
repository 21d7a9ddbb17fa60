// Rows that add at the ends, empty, measure and print a list, and the loop's own rows.
#include "command_table.h"
#include "freed_memory.h"
#include "row_support.h"

#include <ostream>

namespace rows {

bool AddToHead(RowContext &row, const Arguments &arguments) {
  ReportFailure(row, row.list.AddToHead(arguments.text), messages::kError);
  return true;
}

bool AddToTail(RowContext &row, const Arguments &arguments) {
  ReportFailure(row, row.list.AddToTail(arguments.text), messages::kError);
  return true;
}

bool Clean(RowContext &row, const Arguments & /*arguments*/) {
  stringlist::ResultCode result = 0;
  {
    const ReturningFreedMemory returning;
    result = row.list.Clean();
  }
  ReportFailure(row, result, row.texts.cleanedEmpty);
  return true;
}

bool IsEmpty(RowContext &row, const Arguments & /*arguments*/) {
  row.out.Print(row.list.IsEmpty() != 0 ? row.texts.isEmpty : row.texts.isNotEmpty);
  return true;
}

bool NumOfElements(RowContext &row, const Arguments & /*arguments*/) {
  row.out.PrintLine(row.list.NumOfElements());
  return true;
}

bool PrintState(RowContext &row, const Arguments & /*arguments*/) {
  row.out.Stream() << row.list;
  return true;
}

bool Help(RowContext &row, const Arguments & /*arguments*/) {
  for (const std::string_view line : messages::kHelp) {
    row.out.Print(line);
    row.out.Flush();
  }
  return true;
}

bool Exit(RowContext & /*row*/, const Arguments & /*arguments*/) {
  return false;
}

} // namespace rows
