// Rows that add at the ends, empty, measure and print a list, and the help overview.
#include "command_table.h"
#include "freed_memory.h"
#include "messages.h"
#include "row_support.h"

#include <stringlist/string_list.h>

namespace rows {

void AddToHead(SessionView &session, const Arguments &arguments) {
  // The position in the list plays no part in adding at an end, so the general error text serves
  // both this row and AddToTail.
  ReportFailure(session, session.list.AddToHead(arguments.text), messages::kError);
}

void AddToTail(SessionView &session, const Arguments &arguments) {
  ReportFailure(session, session.list.AddToTail(arguments.text), messages::kError);
}

void Clean(SessionView &session, const Arguments & /*arguments*/) {
  // Declared outside the block because the result must outlive it.
  stringlist::ResultCode result = 0;
  {
    // The block ends before the report, so the freed pages are collected and the allocator's
    // delays restored first. Without the inner braces that would wait until the row returns.
    const ReturningFreedMemory returning;
    result = session.list.Clean();
  }
  ReportFailure(session, result, session.messages.cleanedEmpty);
}

void IsEmpty(SessionView &session, const Arguments & /*arguments*/) {
  // Any result other than 0 means empty, where the position rows compare with 1.
  session.out.Print(session.list.IsEmpty() != 0 ? session.messages.isEmpty
                                                : session.messages.isNotEmpty);
}

void NumOfElements(SessionView &session, const Arguments & /*arguments*/) {
  session.out.PrintLine(session.list.NumOfElements());
}

void PrintState(SessionView &session, const Arguments & /*arguments*/) {
  session.out.Stream() << session.list;
}

void Help(SessionView &session, const Arguments & /*arguments*/) {
  for (const std::string_view line : messages::kHelp) {
    session.out.Print(line);
    session.out.Flush();
  }
}

} // namespace rows
