// Rows that move the current position, ask where it is and read elements.
#include "command_table.h"
#include "console_output.h"
#include "row_support.h"

#include <cstdint>
#include <ostream>

namespace rows {

bool AtBase(RowContext &row) {
  Print(row.out, row.list.AtBase() == 1 ? messages::kAtBase : messages::kNotAtBase);
  return true;
}

bool AtHead(RowContext &row) {
  Print(row.out, row.list.AtHead() == 1 ? messages::kAtHead : messages::kNotAtHead);
  return true;
}

bool AtTail(RowContext &row) {
  Print(row.out, row.list.AtTail() == 1 ? messages::kAtTail : messages::kNotAtTail);
  return true;
}

bool Current(RowContext &row) {
  const char *text = row.list.Current();
  if (text == nullptr) {
    Print(row.out, row.texts.emptyOrBase);
  } else {
    PrintLine(row.out, text);
  }
  return true;
}

bool GetCurIndex(RowContext &row) {
  PrintLine(row.out, row.list.GetCurIndex());
  return true;
}

bool GoToHead(RowContext &row) {
  ReportFailure(row, row.list.GoToHead(), row.texts.empty);
  return true;
}

bool GoToTail(RowContext &row) {
  ReportFailure(row, row.list.GoToTail(), row.texts.empty);
  return true;
}

bool GoToIndex(RowContext &row) {
  std::int32_t index = 0;
  if (!ReadIndex(row, messages::kInputIndex, index)) {
    return false;
  }
  ReportFailure(row, row.list.GoToIndex(index), messages::kBadIndex);
  return true;
}

bool GoToNext(RowContext &row) {
  row.list.GoToNext();
  return true;
}

bool GoToPrev(RowContext &row) {
  row.list.GoToPrev();
  return true;
}

bool LenOfCurrent(RowContext &row) {
  Guarded(row, row.texts.emptyOrBase, [&row] { PrintLine(row.out, row.list.LenOfCurrent()); });
  return true;
}

bool LenOfElm(RowContext &row) {
  std::int32_t index = 0;
  if (!ReadIndex(row, messages::kInputIndex, index)) {
    return false;
  }
  Guarded(row, messages::kBadIndex,
          [&row, index] { PrintLine(row.out, row.list.LenOfElm(index)); });
  return true;
}

bool Element(RowContext &row) {
  std::int32_t index = 0;
  if (!ReadIndex(row, messages::kInputIndex, index)) {
    return false;
  }
  Guarded(row, messages::kBadIndex, [&row, index] { PrintLine(row.out, row.list[index]); });
  return true;
}

} // namespace rows
