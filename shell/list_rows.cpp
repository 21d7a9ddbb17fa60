// Rows that add at the ends, empty, measure and print a list, and the loop's own rows.
#include "command_table.h"
#include "console_output.h"
#include "row_support.h"

#include <ostream>

namespace rows {

bool AddToHead(RowContext &row) {
  if (!ReadText(row, messages::kInputString)) {
    return false;
  }
  ReportFailure(row, row.list.AddToHead(row.text.c_str()), messages::kError);
  return true;
}

bool AddToTail(RowContext &row) {
  if (!ReadText(row, messages::kInputString)) {
    return false;
  }
  ReportFailure(row, row.list.AddToTail(row.text.c_str()), messages::kError);
  return true;
}

bool Clean(RowContext &row) {
  ReportFailure(row, row.list.Clean(), row.texts.cleanedEmpty);
  return true;
}

bool IsEmpty(RowContext &row) {
  Print(row.out, row.list.IsEmpty() != 0 ? row.texts.isEmpty : row.texts.isNotEmpty);
  return true;
}

bool NumOfElements(RowContext &row) {
  PrintLine(row.out, row.list.NumOfElements());
  return true;
}

bool PrintState(RowContext &row) {
  row.out << row.list;
  return true;
}

bool Help(RowContext &row) {
  for (const std::string_view line : messages::kHelp) {
    row.out << line << std::flush;
  }
  return true;
}

bool Exit(RowContext & /*row*/) {
  return true;
}

} // namespace rows
