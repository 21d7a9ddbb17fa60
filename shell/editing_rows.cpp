// Rows that insert, delete and reorder elements.
#include "command_table.h"
#include "messages.h"
#include "row_support.h"

#include <stringlist/string_list.h>

using stringlist::ResultCode;

namespace rows {

// The row checks nothing itself: the list's result code goes straight to ReportFailure with the
// row's one failure message.
void InsAfter(SessionView &session, const Arguments &arguments) {
  ReportFailure(session, session.list.InsAfter(arguments.text), messages::kError);
}

void InsBefore(SessionView &session, const Arguments &arguments) {
  ReportFailure(session, session.list.InsBefore(arguments.text), messages::kError);
}

void Insert(SessionView &session, const Arguments &arguments) {
  const ResultCode result = session.list.Insert(arguments.text, arguments.index);
  // The message is picked before ReportFailure sees the result, so a success passes kError too;
  // only kIndexOutside selects the message about the index.
  ReportFailure(session, result,
                result == stringlist::add_result::kIndexOutside ? messages::kBadInsertIndex
                                                                : messages::kError);
}

// The index goes to the list unchecked, and whatever the result, the message is kBadIndex, with no
// choice by code as in Insert.
void Delete(SessionView &session, const Arguments &arguments) {
  ReportFailure(session, session.list.Delete(arguments.index), messages::kBadIndex);
}

// The message is read from the session, not from the fixed constants used above; both moves below
// share it.
void DeleteCurrent(SessionView &session, const Arguments & /*arguments*/) {
  ReportFailure(session, session.list.DeleteCurrent(), session.messages.emptyOrBase);
}

void MoveForward(SessionView &session, const Arguments & /*arguments*/) {
  ReportFailure(session, session.list.MoveForward(), session.messages.emptyOrBase);
}

void MoveBackward(SessionView &session, const Arguments & /*arguments*/) {
  ReportFailure(session, session.list.MoveBackward(), session.messages.emptyOrBase);
}

// Both indexes go in one call under one message, which cannot tell which was wrong.
void Swap(SessionView &session, const Arguments &arguments) {
  ReportFailure(session, session.list.swap(arguments.index, arguments.secondIndex),
                messages::kBadIndices);
}

} // namespace rows
