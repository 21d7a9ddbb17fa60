// Test support: the consistency check's GoogleTest adapter.
#include "invariants.h"

::testing::AssertionResult CheckInvariants(const StringList &list) {
  const StringList::Consistency found = list.CheckConsistency();
  if (found.Holds()) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << found.fault << " (element " << found.index << ", count " << list.NumOfElements() << ")";
}
