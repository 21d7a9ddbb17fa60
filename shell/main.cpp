// stringlist: the console over two string lists, MyList1 and MyList2.
#include "command_line.h"
#include "console_output.h"
#include "standard_streams.h"

#include <span>

int main(int argc, char *argv[]) {
  const StandardStreams streams = TakeStandardStreams();
  DescriptorOutput out(streams.output);
  const std::span<const char *const> arguments(argv + 1, argv + argc);
  return RunCommandLine(ParseCommandLine(arguments), streams, out);
}
