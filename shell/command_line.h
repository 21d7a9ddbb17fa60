// The program's command line: its options, the files that commands are read from, and the run
// that they ask for.
#pragma once

#include "console_output.h"
#include "standard_streams.h"

#include <string>
#include <vector>

struct CommandLine {
  enum class Action { kRunSession, kShowHelp, kShowVersion, kUnknownOption };

  Action action = Action::kRunSession;
  bool echo = false;  // -x: each line read is written back after its prompt
  bool quiet = false; // -q: no greeting at a terminal
  // -s FILE: the session file, which keeps both lists; none when `keepSession` is false.
  bool keepSession = false;
  std::string session;
  // The input, in order, as one stream; "-" is standard input. None: standard input alone.
  std::vector<std::string> files;
  std::string unknownOption; // as it was written, for kUnknownOption
};

// Reads the program's arguments (argv[1] on) with getopt_long: short options may be grouped
// ("-xh"), a long one may be cut short while it stays unambiguous ("--vers"), options may come
// before and after the files, until "--"; the first -h, -V or unknown option decides the action.
CommandLine ParseCommandLine(int argc, char *argv[]);

// Does what the command line asks for over the standard streams, the session's output going
// through `out`, and returns the exit status: 0; 1 when a file cannot be opened or read, or a
// standard stream fails; 2 for an unknown option. A session without files reads the terminal
// when standard input and output are both one, and standard input as it comes otherwise. With
// -s the session file is opened (and read) once the files are: one that cannot be kept ends the
// program with status 1 before any command runs.
int RunCommandLine(const CommandLine &line, const StandardStreams &streams, ConsoleOutput &out);
