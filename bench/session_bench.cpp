// The program's command loop over a script of 10^6 commands on list 1 and the same on list 2,
// beside a plain line loop that reads the same bytes with std::getline and writes each line back.
#include "bench_support.h"
#include "console_output.h"
#include "measured.h"
#include "scripted_streams.h"
#include "session.h"

#include <benchmark/benchmark.h>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t kCommands = 1000000;

const std::string &Script(char list = '1') {
  static const std::string scripts[] = {bench::SessionScript(kCommands, '1'),
                                        bench::SessionScript(kCommands, '2')};
  return scripts[list == '1' ? 0 : 1];
}

// Made before the first benchmark runs, below the heap that the lists use.
[[maybe_unused]] const std::string &kScriptMade = Script();

// Output that goes nowhere through the console's own buffer, as output to /dev/null would.
class Discard final : public ConsoleOutput {
  int Deliver(std::string_view /*bytes*/) override { return 0; }
};

void Session(benchmark::State &state, char list) {
  Discard out;
  for ([[maybe_unused]] auto _ : state) {
    scripted::ScriptedSource in(Script(list));
    benchmark::DoNotOptimize(RunSession(in, out));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Script(list).size()));
}

// Output that goes nowhere through an ordinary put area, as a stream to /dev/null would.
class DiscardStream : public std::streambuf {
public:
  DiscardStream() { setp(area_, area_ + sizeof area_); }

protected:
  int_type overflow(int_type c) override {
    setp(area_, area_ + sizeof area_);
    return traits_type::not_eof(c);
  }

private:
  char area_[1 << 16];
};

void LineLoop(benchmark::State &state) {
  DiscardStream sink;
  std::ostream out(&sink);
  std::string line;
  for ([[maybe_unused]] auto _ : state) {
    state.PauseTiming();
    std::istringstream in(Script());
    state.ResumeTiming();
    while (std::getline(in, line)) {
      out << line << '\n';
    }
    out.flush();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Script().size()));
}

} // namespace

BENCHMARK_CAPTURE(Session, list1, '1')->Name("Session/Script/StringList")->Apply(bench::Measured);
BENCHMARK_CAPTURE(Session, list2, '2')->Name("Session/Script2/StringList")->Apply(bench::Measured);
BENCHMARK(LineLoop)->Name("Session/Script/LineLoop")->Apply(bench::Measured);
