// Test support: the list's invariant check as a GoogleTest assertion.
#pragma once

#include <gtest/gtest.h>
#include <stringlist/string_list.h>

// Success when StringList::CheckInvariants finds every invariant holding; otherwise a failure
// that names the broken invariant, the element where it was found and the list's count.
::testing::AssertionResult CheckInvariants(const stringlist::StringList &list);
