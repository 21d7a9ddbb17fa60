// Rows that run the self tests on the row's list (and the other list for Test03 and Test05).
#include "command_table.h"
#include "freed_memory.h"
#include "messages.h"
#include "self_tests.h"

#include <cstddef>

namespace rows {

namespace {

// An interrupted test has no verdict.
void PrintVerdict(SessionView &session, int test, int result) {
  if (result == kInterrupted) {
    return;
  }
  const messages::Verdict &verdict = messages::kVerdicts[static_cast<std::size_t>(test - 1)];
  session.out.Print(result == 0 ? verdict.passed : verdict.failed);
}

// Runs a self test that releases many elements, the list's own or those it made on the way
// (Test02 300000 of them, Test05 a copy of both lists): that memory goes back to the system as
// a cleaned list's does, and not only at some later allocation.
template <typename Test> decltype(auto) GivingBackWhatItReleases(Test test) {
  const ReturningFreedMemory returning;
  return test();
}

} // namespace

void Test01(SessionView &session, const Arguments & /*arguments*/) {
  PrintVerdict(session, 1,
               GivingBackWhatItReleases([&] { return ::Test01(session.list, kLoadRepetitions); }));
}

void Test02(SessionView &session, const Arguments & /*arguments*/) {
  PrintVerdict(session, 2,
               GivingBackWhatItReleases([&] { return ::Test02(session.list, kLoadRepetitions); }));
}

void Test03(SessionView &session, const Arguments & /*arguments*/) {
  PrintVerdict(session, 3, GivingBackWhatItReleases([&] {
                 return ::Test03(session.list, session.other, kAppendRepetitions);
               }));
}

void Test04(SessionView &session, const Arguments & /*arguments*/) {
  PrintVerdict(session, 4, ::Test04(session.list, kLoadRepetitions));
}

void Test05(SessionView &session, const Arguments & /*arguments*/) {
  GivingBackWhatItReleases(
      [&] { return ::Test05(session.list, session.other, session.out.Stream()); });
}

} // namespace rows
