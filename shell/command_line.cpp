// The command line: options read in order, then the session over the terminal, standard input
// or the named files.
#include "command_line.h"

#include "echoing_source.h"
#include "input_files.h"
#include "messages.h"
#include "session.h"
#include "terminal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <stringlist/version.h>
#include <unistd.h>

namespace {

namespace texts = messages::command_line;
using Action = CommandLine::Action;

constexpr int kFailureStatus = 1;
constexpr int kUsageStatus = 2;

// An option that runs the session (the echo) or decides the action.
struct Option {
  char shortName;
  std::string_view longName;
  Action action;
};

constexpr std::array kOptions{
    Option{'x', "echo", Action::kRunSession},
    Option{'h', "help", Action::kShowHelp},
    Option{'V', "version", Action::kShowVersion},
};

const Option *FindShort(char name) {
  const auto *found = std::find_if(kOptions.begin(), kOptions.end(), [name](const Option &option) {
    return option.shortName == name;
  });
  return found != kOptions.end() ? found : nullptr;
}

const Option *FindLong(std::string_view name) {
  const auto *found = std::find_if(kOptions.begin(), kOptions.end(), [name](const Option &option) {
    return option.longName == name;
  });
  return found != kOptions.end() ? found : nullptr;
}

// Applies one option; false when it decides the action, so that reading stops there.
bool Apply(const Option *option, std::string_view written, CommandLine &line) {
  if (option == nullptr) {
    line.action = Action::kUnknownOption;
    line.unknownOption = written;
    return false;
  }
  if (option->action == Action::kRunSession) {
    line.echo = true;
    return true;
  }
  line.action = option->action;
  return false;
}

// "-xV" is "-x -V".
bool ApplyShortOptions(std::string_view argument, CommandLine &line) {
  for (const char name : argument.substr(1)) {
    if (!Apply(FindShort(name), std::string{'-', name}, line)) {
      return false;
    }
  }
  return true;
}

// One line on standard error, in one write so that it arrives whole.
void Complain(const StandardStreams &streams, std::initializer_list<std::string_view> parts) {
  std::string line(texts::kErrorPrefix);
  for (const std::string_view part : parts) {
    line += part;
  }
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = write(streams.error, rest.data(), rest.size());
    if (written > 0) {
      rest.remove_prefix(static_cast<std::size_t>(written));
    } else if (written == 0 || errno != EINTR) {
      return; // nowhere left to complain
    }
  }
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

// The session over `source`, echoing each line it reads with -x.
SessionEnd RunOver(InputSource &source, bool echo, ConsoleOutput &out) {
  if (!echo) {
    return RunSession(source, out);
  }
  EchoingSource echoing(source, out);
  return RunSession(echoing, out);
}

int RunStandardInput(bool echo, const StandardStreams &streams, ConsoleOutput &out) {
  const auto session = [&](InputSource &source) { return RunOver(source, echo, out); };
  if (isatty(streams.input) == 1 && isatty(streams.output) == 1) {
    return ReportEnd(RunAtTerminal(streams.input, streams.output, out, session), streams);
  }
  DescriptorSource source(streams.input, out);
  return ReportEnd(session(source), streams);
}

int RunFiles(const CommandLine &line, const StandardStreams &streams, ConsoleOutput &out) {
  InputFiles files(streams.input, out);
  if (const auto failure = files.Open(line.files)) {
    Complain(streams, {failure->name, texts::kFileErrorSeparator, std::strerror(failure->error)});
    return kFailureStatus;
  }
  const SessionEnd end = RunOver(files, line.echo, out);
  if (end.reason == SessionEnd::Reason::kReadError) {
    Complain(streams, {files.FailedName(), texts::kFileErrorSeparator, std::strerror(end.error)});
    return kFailureStatus;
  }
  return ReportEnd(end, streams);
}

} // namespace

CommandLine ParseCommandLine(std::span<const char *const> arguments) {
  CommandLine line;
  bool optionsEnded = false;
  for (const char *each : arguments) {
    const std::string_view argument(each);
    if (optionsEnded || argument == texts::kStandardInputName || !argument.starts_with('-')) {
      line.files.emplace_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument.starts_with("--")) {
      if (!Apply(FindLong(argument.substr(2)), argument, line)) {
        return line;
      }
    } else if (!ApplyShortOptions(argument, line)) {
      return line;
    }
  }
  return line;
}

int RunCommandLine(const CommandLine &line, const StandardStreams &streams, ConsoleOutput &out) {
  switch (line.action) {
  case Action::kShowHelp:
    return Inform({texts::kUsage}, streams, out);
  case Action::kShowVersion:
    return Inform({texts::kVersionPrefix, STRINGLIST_VERSION, "\n"}, streams, out);
  case Action::kUnknownOption:
    Complain(streams,
             {texts::kUnknownOptionBefore, line.unknownOption, texts::kUnknownOptionAfter});
    return kUsageStatus;
  case Action::kRunSession:
    break;
  }
  return line.files.empty() ? RunStandardInput(line.echo, streams, out)
                            : RunFiles(line, streams, out);
}
