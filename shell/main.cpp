// stringlist: the console over two string lists, MyList1 and MyList2.
#include "command_line.h"
#include "messages.h"
#include "standard_streams.h"

#include <cstdlib>
#include <exception>
#include <new>
#include <optional>

namespace {

int errorOutput = -1;
std::terminate_handler runtimeTerminate = nullptr;

// With too little memory left for the exception object itself, std::bad_alloc cannot even be
// thrown: the C++ runtime calls std::terminate with no exception active. That too is memory
// that ran out, and ends the program as one that ran out before its first prompt.
[[noreturn]] void TerminateOutOfMemory() {
  if (std::current_exception() == nullptr) {
    WriteErrorLine(errorOutput, {messages::kOutOfMemory});
    std::_Exit(EXIT_FAILURE);
  }
  runtimeTerminate();
  std::abort();
}

} // namespace

int main(int argc, char *argv[]) {
  const StandardStreams streams = TakeStandardStreams();
  errorOutput = streams.error;
  runtimeTerminate = std::set_terminate(TerminateOutOfMemory);
  // A row that runs out of memory says so and the session goes on; memory that runs out
  // outside every row, as before the first prompt under a tight limit, ends the program after
  // what it printed.
  std::optional<DescriptorOutput> out;
  try {
    out.emplace(streams.output);
    return RunCommandLine(ParseCommandLine(argc, argv), streams, *out);
  } catch (const std::bad_alloc &) {
    if (out) {
      out->Flush();
    }
    WriteErrorLine(streams.error, {messages::kOutOfMemory});
    return EXIT_FAILURE;
  }
}
