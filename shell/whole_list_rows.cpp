// Rows that append, assign, sort, store and restore whole lists.
#include "command_interrupt.h"
#include "command_table.h"
#include "freed_memory.h"
#include "messages.h"
#include "row_support.h"
#include "session_file.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <stringlist/string_list.h>

namespace rows {

namespace {

using stringlist::ResultCode;

// One line on standard error, after what the row printed on standard output, so that the two
// streams read in order where they meet (a terminal, 2>&1).
void Complain(SessionView &session, std::initializer_list<std::string_view> pieces) {
  session.out.Flush();
  session.errors.Write(pieces);
}

// "NAME: REASON" for a file whose store or restore failed.
void ComplainAbout(SessionView &session, std::string_view name, std::string_view reason) {
  Complain(session, {name, messages::command_line::kFileErrorSeparator, reason});
}

// The system's name for the errno that a failed store or restore left, and never "Success".
std::string_view ReasonOf(int error) {
  return std::strerror(error != 0 ? error : EIO);
}

// A file name that was cut would name another file: it is refused before anything is opened,
// and the list stays as it was.
void RefuseCutName(SessionView &session, const Arguments &arguments) {
  session.out.Print(messages::kError);
  ComplainAbout(session, arguments.text, ReasonOf(ENAMETOOLONG));
}

// The file that keeps the session (-s), by any of its names, is never a stored list's. A store
// would replace it, and the session would go on keeping a file without a name, which the next
// start could not resume. A restore would read its header as a first record that runs past
// the end, and leave the list empty without a word. Both are refused, the list as it was.
bool RefuseSessionFile(SessionView &session, const Arguments &arguments) {
  if (session.sessionFile == nullptr || !session.sessionFile->IsReachedBy(arguments.text)) {
    return false;
  }
  session.out.Print(messages::kError);
  ComplainAbout(session, arguments.text, messages::session_file::kOwnFile);
  return true;
}

// Runs `operation`, which begins by releasing every element of `list`: when there are any,
// their memory goes back to the system as a cleaned list's does.
template <typename Operation>
decltype(auto) ReleasingTheElementsOf(const stringlist::StringList &list, Operation operation) {
  if (list.NumOfElements() > 0) {
    const ReturningFreedMemory returning;
    return operation();
  }
  return operation();
}

// `error` gets the errno that the restore left.
ResultCode RestoreInto(stringlist::StringList &list, const char *name, int &error) {
  return ReleasingTheElementsOf(list, [&] {
    errno = 0;
    const ResultCode result = list.restore(name);
    error = errno;
    return result;
  });
}

} // namespace

void Append(SessionView &session, const Arguments & /*arguments*/) {
  Guarded(session, messages::kError, [&session] { session.list += session.other; });
}

void Assign(SessionView &session, const Arguments & /*arguments*/) {
  Guarded(session, messages::kError, [&session] {
    ReleasingTheElementsOf(session.list, [&session] { session.list = session.other; });
  });
}

// An interrupted sort leaves the list as it was, with the error text of a sort that cannot
// finish.
void Sort(SessionView &session, const Arguments & /*arguments*/) {
  const ResultCode result = session.list.qsort(::strcmp);
  ReportFailure(session, result,
                result == stringlist::sort_result::kEmptyList ? session.messages.empty
                                                              : messages::kError);
}

void Store(SessionView &session, const Arguments &arguments) {
  if (arguments.nameCut) {
    RefuseCutName(session, arguments);
    return;
  }
  if (RefuseSessionFile(session, arguments)) {
    return;
  }
  errno = 0;
  const ResultCode result = session.list.store(arguments.text);
  const int error = errno;
  if (result >= 0) {
    return;
  }
  session.out.Print(messages::kError);
  if (command_interrupt::Raised()) {
    return; // the line on standard error says so, in place of the reason
  }
  if (result == stringlist::store_result::kEmptyList) {
    Complain(session, {session.messages.nothingStored});
  } else {
    ComplainAbout(session, arguments.text, ReasonOf(error));
  }
}

void Restore(SessionView &session, const Arguments &arguments) {
  if (arguments.nameCut) {
    RefuseCutName(session, arguments);
    return;
  }
  if (RefuseSessionFile(session, arguments)) {
    return;
  }
  int error = 0;
  const ResultCode result = RestoreInto(session.list, arguments.text, error);
  if (result >= 0) {
    return;
  }
  session.out.Print(messages::kError);
  if (command_interrupt::Raised()) {
    return; // the line on standard error says so, in place of the reason
  }
  namespace restored = stringlist::restore_result;
  if (result == restored::kNoMemoryForNode || result == restored::kNoMemoryForText) {
    ComplainAbout(session, arguments.text, ReasonOf(ENOMEM));
  } else if (result == restored::kMalformedRecord) {
    // The complete records before the first that is not well-formed stay: it is the next.
    char digits[16];
    const std::int64_t record = std::int64_t{session.list.NumOfElements()} + 1;
    const char *end = std::to_chars(digits, digits + sizeof digits, record).ptr;
    Complain(session,
             {arguments.text, messages::command_line::kFileErrorSeparator, messages::kRecordBefore,
              std::string_view(digits, static_cast<std::size_t>(end - digits)),
              messages::kRecordAfter});
  } else {
    ComplainAbout(session, arguments.text, ReasonOf(error));
  }
}

} // namespace rows
