// Chooses how the console reads: line editing at a terminal, plain streams otherwise.
#pragma once

#include <iosfwd>

// Runs the session. When standard input and output are both terminals and line editing was
// built in, commands are read with editing, history and keyword completion.
int RunTerminalOrStreams(std::istream &in, std::ostream &out);
