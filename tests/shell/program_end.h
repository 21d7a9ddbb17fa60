// Test support: how a run of the built program ends when nothing went wrong.
#pragma once

#include "child_process.h"

#include <gtest/gtest.h>
#include <string_view>

// The program ended by itself in time, through exit(0), with nothing on standard error but
// `err` (the reasons of failed stores and restores).
inline void ExpectCleanEnd(const ChildProcess::Result &result, std::string_view err = {}) {
  ASSERT_TRUE(result.finished) << "the program did not end in time";
  EXPECT_TRUE(result.exited) << "the program ended through a signal";
  EXPECT_EQ(0, result.exitCode);
  EXPECT_EQ(err, result.err);
}
