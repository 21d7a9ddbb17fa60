// Bytes in memory as the source that a session file is resumed from.
#pragma once

#include "session_format.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

class MemorySource final : public session_format::Source {
public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  long Read(unsigned char *into, std::size_t size) noexcept override {
    const std::size_t count = std::min(size, bytes_.size() - offset_);
    std::copy_n(bytes_.data() + offset_, count, into);
    offset_ += count;
    return static_cast<long>(count);
  }

private:
  std::string_view bytes_;
  std::size_t offset_ = 0;
};
