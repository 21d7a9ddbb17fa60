// Input from a string.
#include "memory_streams.h"

#include <algorithm>

InputSource::Filled StringSource::Fill(std::string &buffer, std::string_view prompt,
                                       Purpose /*purpose*/) {
  out_.Print(prompt);
  if (input_.empty()) {
    return {Outcome::kEndOfInput};
  }
  // With a chunk of 4 and the input "abcdef", two waits give "abcd" and "ef", and the third
  // reports the end.
  const std::size_t take = std::min(chunk_, input_.size());
  buffer.append(input_.substr(0, take));
  input_.remove_prefix(take);
  return {Outcome::kData};
}
