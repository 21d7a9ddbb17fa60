// Rows that move the current position, ask where it is and read elements.
#include "command_table.h"
#include "messages.h"
#include "row_support.h"

namespace rows {

void AtBase(SessionView &session, const Arguments & /*arguments*/) {
  // Only a result of exactly 1 counts as yes; any other value prints the NOT text. AtHead and
  // AtTail read their results the same way.
  session.out.Print(session.list.AtBase() == 1 ? messages::kAtBase : messages::kNotAtBase);
}

void AtHead(SessionView &session, const Arguments & /*arguments*/) {
  session.out.Print(session.list.AtHead() == 1 ? messages::kAtHead : messages::kNotAtHead);
}

void AtTail(SessionView &session, const Arguments & /*arguments*/) {
  session.out.Print(session.list.AtTail() == 1 ? messages::kAtTail : messages::kNotAtTail);
}

void Current(SessionView &session, const Arguments & /*arguments*/) {
  const char *text = session.list.Current();
  // Null stands for both an empty list and a position at the base element, so one message names
  // the two causes. It must be tested before the text is printed.
  if (text == nullptr) {
    session.out.Print(session.messages.emptyOrBase);
  } else {
    session.out.PrintLine(text);
  }
}

void GetCurIndex(SessionView &session, const Arguments & /*arguments*/) {
  session.out.PrintLine(session.list.GetCurIndex());
}

void GoToHead(SessionView &session, const Arguments & /*arguments*/) {
  // The message names the list, so it comes from the session's own set; GoToIndex uses a text that
  // is the same for both lists.
  ReportFailure(session, session.list.GoToHead(), session.messages.empty);
}

void GoToTail(SessionView &session, const Arguments & /*arguments*/) {
  ReportFailure(session, session.list.GoToTail(), session.messages.empty);
}

void GoToIndex(SessionView &session, const Arguments &arguments) {
  // The row does not check the index itself: the list judges it, and its result picks the message.
  // With 3 elements the text allows 1 to 3.
  ReportFailure(session, session.list.GoToIndex(arguments.index), messages::kBadIndex);
}

void GoToNext(SessionView &session, const Arguments & /*arguments*/) {
  // Nothing is printed for this move or for GoToPrev, whatever its outcome; the user learns the
  // new position from the other rows.
  session.list.GoToNext();
}

void GoToPrev(SessionView &session, const Arguments & /*arguments*/) {
  session.list.GoToPrev();
}

void LenOfCurrent(SessionView &session, const Arguments & /*arguments*/) {
  // The length leaves no room for a result code, so the list is asked inside the lambda, under
  // Guarded. Taken before the call, a failure would bypass the message.
  Guarded(session, session.messages.emptyOrBase,
          [&session] { session.out.PrintLine(session.list.LenOfCurrent()); });
}

void LenOfElm(SessionView &session, const Arguments &arguments) {
  Guarded(session, messages::kBadIndex, [&session, &arguments] {
    session.out.PrintLine(session.list.LenOfElm(arguments.index));
  });
}

void Element(SessionView &session, const Arguments &arguments) {
  // The element is both looked up and printed inside the lambda, so a bad index is met under
  // Guarded.
  Guarded(session, messages::kBadIndex,
          [&session, &arguments] { session.out.PrintLine(session.list[arguments.index]); });
}

} // namespace rows
