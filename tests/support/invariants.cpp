// Test support: the invariant check's GoogleTest adapter.
#include "invariants.h"

#include "broken_invariant.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <stringlist/string_list.h>

using stringlist::StringList;

::testing::AssertionResult CheckInvariants(const StringList &list) {
  // The optional holds a text only when an invariant is broken, so having a value means failure,
  // and that text becomes the assertion's message.
  if (const std::optional<std::string> broken = BrokenInvariant(list)) {
    return ::testing::AssertionFailure() << *broken;
  }
  return ::testing::AssertionSuccess();
}
