// Chooses how the console reads: line editing at a terminal, plain reading otherwise.
#pragma once

#include "console_output.h"
#include "session.h"
#include "standard_streams.h"

// Runs the session on the standard streams, writing through `out`. When standard input and
// output are both terminals and line editing was built in, commands are read with editing,
// history and keyword completion; otherwise standard input is read as it comes.
SessionEnd RunTerminalOrStreams(const StandardStreams &streams, ConsoleOutput &out);
