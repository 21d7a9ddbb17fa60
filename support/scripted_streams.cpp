// Support: the scripted input source and the failing output.
#include "scripted_streams.h"

#include "console_reader.h"
#include "messages.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scripted {

namespace {

const char *NameOf(Purpose purpose) {
  switch (purpose) {
  case Purpose::kCommand:
    return "Command";
  case Purpose::kText:
    return "Text";
  case Purpose::kIndex:
    return "Index";
  case Purpose::kFileName:
    return "FileName";
  }
  return "?";
}

} // namespace

// The last line gets its line feed too: {"a", "b"} gives "a\nb\n", and no lines give an empty
// script.
std::string ScriptOf(const std::vector<std::string> &lines) {
  std::string script;
  for (const std::string &line : lines) {
    script.append(line).push_back('\n');
  }
  return script;
}

ScriptedSource::ScriptedSource(std::string_view input, Cut cut) : cut_(cut), input_(input) {}

ScriptedSource::ScriptedSource(std::string_view input, std::size_t chunk)
    : ScriptedSource(input, Cut::kFixed) {
  assert(chunk > 0 && "a chunk of no bytes would never end the input");
  chunk_ = chunk;
}

ScriptedSource::ScriptedSource(std::string_view input, RandomChunks chunks)
    : ScriptedSource(input, Cut::kRandom) {
  random_.emplace(chunks.seed);
  chunk_ = chunks.largest;
}

ScriptedSource::ScriptedSource(std::string_view input, ArmedLine armed)
    : ScriptedSource(input, Cut::kLines) {
  armed_ = armed;
}

// Delegates with an empty input, which is never looked at: Fill answers from steps_ and returns
// before it reaches input_.
ScriptedSource::ScriptedSource(std::vector<Step> steps) : ScriptedSource({}, Cut::kSteps) {
  steps_ = std::move(steps);
}

ScriptedSource::ScriptedSource(std::initializer_list<const char *> chunks)
    : ScriptedSource({}, Cut::kSteps) {
  for (const char *chunk : chunks) {
    steps_.push_back(Bytes(chunk));
  }
}

InputSource::Filled ScriptedSource::Fill(std::string &buffer, Purpose purpose,
                                         std::string_view prompt) {
  if (failure_) { // the armed row has had its turn
    // Asked before the reset, which destroys the object that knows. Triggered() therefore learns
    // of a failure at the wait after the armed line, not at the failing allocation itself.
    triggered_ = triggered_ || failure_->Triggered();
    failure_.reset();
  }
  if (cut_ == Cut::kSteps) {
    calls.emplace_back(NameOf(purpose));
    prompts.emplace_back(prompt);
    // nextStep_ stays at the end, so every further wait reports the end of input again and is
    // still recorded in calls and prompts.
    if (nextStep_ == steps_.size()) {
      return {Outcome::kEndOfInput};
    }
    const Step &step = steps_[nextStep_++];
    buffer += step.bytes;
    return step.filled;
  }
  if (input_.empty()) {
    return {Outcome::kEndOfInput};
  }
  const std::size_t take = std::min(NextPieceSize(), input_.size());
  buffer.append(input_.substr(0, take));
  input_.remove_prefix(take);
  if (cut_ == Cut::kLines && handedOver_ == armed_.line) {
    failure_.emplace(armed_.failing);
  }
  ++handedOver_;
  return {Outcome::kData};
}

std::size_t ScriptedSource::NextPieceSize() {
  switch (cut_) {
  case Cut::kRandom:
    // At least 1, since a piece of no bytes would be reported as data without shortening the
    // input.
    return std::uniform_int_distribution<std::size_t>(1, chunk_)(*random_);
  case Cut::kLines: {
    const std::size_t feed = input_.find('\n');
    // The line feed belongs to its piece: "ab\ncd" is handed over as "ab\n", then "cd".
    return feed == std::string_view::npos ? input_.size() : feed + 1;
  }
  case Cut::kSteps:
  case Cut::kFixed:
    break;
  }
  return chunk_;
}

void ErrorLinesInto::Write(std::initializer_list<std::string_view> parts) noexcept {
  try {
    out_.Print(messages::kErrorPrefix);
    for (const std::string_view part : parts) {
      out_.Print(part);
    }
    out_.Print("\n");
  } catch (...) { // a line that cannot be kept is lost, as on a standard error that fails
  }
}

int FailingOutput::Deliver(std::string_view bytes) {
  if (++deliveries >= failing_) {
    return error_;
  }
  delivered.append(bytes);
  return 0;
}

} // namespace scripted
