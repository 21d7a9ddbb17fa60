// Test support: how a run of the built program ends when nothing went wrong.
#pragma once

#include "child_process.h"

#include <gtest/gtest.h>

// The program ended by itself in time, through exit(0), with nothing on standard error.
inline void ExpectCleanEnd(const ChildProcess::Result &result) {
  ASSERT_TRUE(result.finished) << "the program did not end in time";
  EXPECT_TRUE(result.exited) << "the program ended through a signal";
  EXPECT_EQ(0, result.exitCode);
  EXPECT_EQ("", result.err);
}
