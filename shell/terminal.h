// The session typed at a terminal: every line read through the line editor where one was built
// in, the terminal's own line mode otherwise; Ctrl-C drops the line being typed.
#pragma once

#include "console_output.h"
#include "console_reader.h"
#include "session.h"

#include <functional>

// Runs a session over the input source it is given.
using SessionOverSource = std::function<SessionEnd(InputSource &source)>;

// Runs `session` over the terminal: keys are read from `keys`, the editor draws on `screen`,
// and `out`, the session's output, shows on the same terminal. Ctrl-C is caught for the
// session's length: it ends the read it meets, and waits for a running command to finish,
// unless the command itself waits, for a FIFO's other end say: that wait ends, and so the
// command, with its error.
SessionEnd RunAtTerminal(int keys, int screen, ConsoleOutput &out,
                         const SessionOverSource &session);
