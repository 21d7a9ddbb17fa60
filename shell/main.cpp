// stringlist: the console over two string lists, MyList1 and MyList2.
#include "command_line.h"
#include "standard_streams.h"

int main(int argc, char *argv[]) {
  const StandardStreams streams = TakeStandardStreams();
  DescriptorOutput out(streams.output);
  return RunCommandLine(ParseCommandLine(argc, argv), streams, out);
}
