// Rows that append, assign, sort, store and restore whole lists.
#include "command_table.h"
#include "freed_memory.h"
#include "row_support.h"

#include <cstring>

namespace rows {

void Append(SessionView &session, const Arguments & /*arguments*/) {
  Guarded(session, messages::kError, [&session] { session.list += session.other; });
}

void Assign(SessionView &session, const Arguments & /*arguments*/) {
  Guarded(session, messages::kError, [&session] { session.list = session.other; });
}

void Sort(SessionView &session, const Arguments & /*arguments*/) {
  ReportFailure(session, session.list.qsort(::strcmp), session.texts.empty);
}

// A file name that was cut would name another file: it is refused before anything is opened,
// and the list stays as it was.
void Store(SessionView &session, const Arguments &arguments) {
  if (arguments.nameCut) {
    session.out.Print(messages::kError);
    return;
  }
  ReportFailure(session, session.list.store(arguments.text), messages::kError);
}

// The elements restored over are released before the file is read.
void Restore(SessionView &session, const Arguments &arguments) {
  if (arguments.nameCut) {
    session.out.Print(messages::kError);
    return;
  }
  stringlist::ResultCode result = 0;
  if (session.list.NumOfElements() > 0) {
    const ReturningFreedMemory returning;
    result = session.list.restore(arguments.text);
  } else {
    result = session.list.restore(arguments.text);
  }
  ReportFailure(session, result, messages::kError);
}

} // namespace rows
