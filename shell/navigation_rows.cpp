// Rows that move the current position, ask where it is and read elements.
#include "command_table.h"
#include "row_support.h"

namespace rows {

bool AtBase(RowContext &row, const Arguments & /*arguments*/) {
  row.out.Print(row.list.AtBase() == 1 ? messages::kAtBase : messages::kNotAtBase);
  return true;
}

bool AtHead(RowContext &row, const Arguments & /*arguments*/) {
  row.out.Print(row.list.AtHead() == 1 ? messages::kAtHead : messages::kNotAtHead);
  return true;
}

bool AtTail(RowContext &row, const Arguments & /*arguments*/) {
  row.out.Print(row.list.AtTail() == 1 ? messages::kAtTail : messages::kNotAtTail);
  return true;
}

bool Current(RowContext &row, const Arguments & /*arguments*/) {
  const char *text = row.list.Current();
  if (text == nullptr) {
    row.out.Print(row.texts.emptyOrBase);
  } else {
    row.out.PrintLine(text);
  }
  return true;
}

bool GetCurIndex(RowContext &row, const Arguments & /*arguments*/) {
  row.out.PrintLine(row.list.GetCurIndex());
  return true;
}

bool GoToHead(RowContext &row, const Arguments & /*arguments*/) {
  ReportFailure(row, row.list.GoToHead(), row.texts.empty);
  return true;
}

bool GoToTail(RowContext &row, const Arguments & /*arguments*/) {
  ReportFailure(row, row.list.GoToTail(), row.texts.empty);
  return true;
}

bool GoToIndex(RowContext &row, const Arguments &arguments) {
  ReportFailure(row, row.list.GoToIndex(arguments.index), messages::kBadIndex);
  return true;
}

bool GoToNext(RowContext &row, const Arguments & /*arguments*/) {
  row.list.GoToNext();
  return true;
}

bool GoToPrev(RowContext &row, const Arguments & /*arguments*/) {
  row.list.GoToPrev();
  return true;
}

bool LenOfCurrent(RowContext &row, const Arguments & /*arguments*/) {
  Guarded(row, row.texts.emptyOrBase, [&row] { row.out.PrintLine(row.list.LenOfCurrent()); });
  return true;
}

bool LenOfElm(RowContext &row, const Arguments &arguments) {
  Guarded(row, messages::kBadIndex,
          [&row, &arguments] { row.out.PrintLine(row.list.LenOfElm(arguments.index)); });
  return true;
}

bool Element(RowContext &row, const Arguments &arguments) {
  Guarded(row, messages::kBadIndex,
          [&row, &arguments] { row.out.PrintLine(row.list[arguments.index]); });
  return true;
}

} // namespace rows
