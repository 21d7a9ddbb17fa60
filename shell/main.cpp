// stringlist: the console over two string lists, MyList1 and MyList2.
#include "console_output.h"
#include "standard_streams.h"
#include "terminal.h"

int main() {
  const StandardStreams streams = TakeStandardStreams();
  DescriptorOutput out(streams.output);
  return ReportEnd(RunTerminalOrStreams(streams, out), streams);
}
