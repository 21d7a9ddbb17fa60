// The command line: options read in order, then the session over the terminal, standard input
// or the named files.
#include "command_line.h"

#include "console_output.h"
#include "error_lines.h"
#include "input_files.h"
#include "keywords.h"
#include "messages.h"
#include "session.h"
#include "session_file.h"
#include "standard_streams.h"
#include "terminal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <getopt.h>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <stringlist/version.h>
#include <unistd.h>

namespace {

namespace texts = messages::command_line;
using Action = CommandLine::Action;

constexpr int kFailureStatus = 1;
constexpr int kUsageStatus = 2;

// Every option's short and long name. A '-' in front of the short ones gives back each FILE in
// its place among the options (as option 1), whatever POSIXLY_CORRECT says, so that options
// may follow files; "--" still ends the options.
constexpr char kShortOptions[] = "-xqs:hV";
constexpr std::array<option, 6> kLongOptions{{
    {"echo", no_argument, nullptr, 'x'},
    {"quiet", no_argument, nullptr, 'q'},
    {"session", required_argument, nullptr, 's'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
}};
constexpr int kFileArgument = 1;

// The option that getopt_long refused, as it was written: a long option with all it carried
// ("--help=yes"), a short one by its letter, also from inside a group such as "-xQ".
std::string RefusedOption(const char *argument) {
  const std::string_view written(argument);
  return written.starts_with("--") ? std::string(written) : std::string{'-', char(optopt)};
}

// Help and version: the exit status is 0 unless they cannot be written.
int Inform(std::initializer_list<std::string_view> parts, const StandardStreams &streams,
           ConsoleOutput &out) {
  for (const std::string_view part : parts) {
    out.Print(part);
  }
  if (!out.Flush()) {
    return ReportEnd({SessionEnd::Reason::kWriteError, out.Error()}, streams);
  }
  return 0;
}

bool AtTerminal(const StandardStreams &streams) {
  return isatty(streams.input) == 1 && isatty(streams.output) == 1;
}

std::string GreetingFor(const CommandLine &line) {
  if (line.quiet) {
    return {};
  }
  return std::string(messages::kGreetingBefore) + STRINGLIST_VERSION +
         std::string(messages::kGreetingAfter);
}

// Opens the session file that -s names, if any; false (with its line on standard error) when
// it cannot be kept.
bool OpenSessionFile(const CommandLine &line, const StandardStreams &streams, ErrorLines &errors,
                     std::optional<SessionFile> &file) {
  if (!line.keepSession) {
    return true;
  }
  file.emplace(line.session, errors);
  if (file->Open()) {
    return true;
  }
  WriteErrorLine(streams.error, {line.session, texts::kFileErrorSeparator, file->Refusal()});
  return false;
}

SessionFile *Kept(std::optional<SessionFile> &file) {
  return file ? &*file : nullptr;
}

int RunStandardInput(const CommandLine &line, const StandardStreams &streams, ConsoleOutput &out) {
  DescriptorErrorLines errors(streams.error);
  std::optional<SessionFile> file;
  if (!OpenSessionFile(line, streams, errors, file)) {
    return kFailureStatus;
  }
  const SessionSettings settings{.echo = line.echo, .errors = &errors, .file = Kept(file)};
  if (AtTerminal(streams)) {
    TerminalInput terminal(streams.input, streams.output, streams.error, GreetingFor(line),
                           kKeywords);
    return ReportEnd(RunSession(terminal, out, settings), streams);
  }
  DescriptorSource source(streams.input);
  return ReportEnd(RunSession(source, out, settings), streams);
}

int RunFiles(const CommandLine &line, const StandardStreams &streams, ConsoleOutput &out) {
  // "-" at a terminal is typed at as a session without files would be: the keyboard's turn.
  std::optional<TerminalInput> keyboard;
  if (AtTerminal(streams) && std::find(line.files.begin(), line.files.end(),
                                       texts::kStandardInputName) != line.files.end()) {
    keyboard.emplace(streams.input, streams.output, streams.error, GreetingFor(line), kKeywords);
  }
  InputFiles files(streams.input, keyboard ? &*keyboard : nullptr);
  if (const auto failure = files.Open(line.files)) {
    WriteErrorLine(streams.error,
                   {failure->name, texts::kFileErrorSeparator, std::strerror(failure->error)});
    return kFailureStatus;
  }
  DescriptorErrorLines errors(streams.error);
  std::optional<SessionFile> file;
  if (!OpenSessionFile(line, streams, errors, file)) {
    return kFailureStatus;
  }
  const SessionEnd end =
      RunSession(files, out, {.echo = line.echo, .errors = &errors, .file = Kept(file)});
  if (end.reason == SessionEnd::Reason::kReadError) {
    WriteErrorLine(streams.error,
                   {files.FailedName(), texts::kFileErrorSeparator, std::strerror(end.error)});
    return kFailureStatus;
  }
  return ReportEnd(end, streams);
}

} // namespace

CommandLine ParseCommandLine(int argc, char *argv[]) {
  CommandLine line;
  opterr = 0; // the refusal is the program's own line
  optind = 0; // a fresh scan, from argv[1]
  for (;;) {
    // Where the option about to be read starts: getopt_long moves past a long option at once,
    // but past a group of short ones only after its last letter.
    const int at = std::max(optind, 1);
    switch (getopt_long(argc, argv, kShortOptions, kLongOptions.data(), nullptr)) {
    case -1: // the end, or "--": what follows is files
      line.files.insert(line.files.end(), argv + optind, argv + argc);
      return line;
    case kFileArgument:
      line.files.emplace_back(optarg);
      break;
    case 'x':
      line.echo = true;
      break;
    case 'q':
      line.quiet = true;
      break;
    case 's':
      line.keepSession = true;
      line.session = optarg;
      break;
    case 'h':
      line.action = Action::kShowHelp;
      return line;
    case 'V':
      line.action = Action::kShowVersion;
      return line;
    default:
      line.action = Action::kUnknownOption;
      line.unknownOption = RefusedOption(argv[at]);
      return line;
    }
  }
}

int RunCommandLine(const CommandLine &line, const StandardStreams &streams, ConsoleOutput &out) {
  switch (line.action) {
  case Action::kShowHelp:
    return Inform({texts::kUsage}, streams, out);
  case Action::kShowVersion:
    return Inform({texts::kVersionPrefix, STRINGLIST_VERSION, "\n"}, streams, out);
  case Action::kUnknownOption:
    WriteErrorLine(streams.error,
                   {texts::kUnknownOptionBefore, line.unknownOption, texts::kUnknownOptionAfter});
    return kUsageStatus;
  case Action::kRunSession:
    break;
  }
  return line.files.empty() ? RunStandardInput(line, streams, out) : RunFiles(line, streams, out);
}
