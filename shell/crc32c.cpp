// CRC-32C, eight bytes at a time: by the processor's own instruction where it has one (x86-64's
// SSE4.2), else from tables made at compile time ("slicing by eight"). The table path takes the
// bytes one by one, so that every machine computes the same CRC whatever its byte order.
#include "crc32c.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace crc32c {

namespace {

constexpr std::uint32_t kPolynomial = 0x82F63B78; // reflected

using Table = std::array<std::array<std::uint32_t, 256>, 8>;

// tables[0][b]: the CRC of byte b; tables[k][b]: of byte b followed by k zero bytes.
constexpr Table MakeTables() {
  Table tables{};
  for (std::uint32_t byte = 0; byte < 256; ++byte) {
    std::uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) != 0 ? (crc >> 1) ^ kPolynomial : crc >> 1;
    }
    tables[0][byte] = crc;
  }
  for (std::size_t k = 1; k < tables.size(); ++k) {
    for (std::size_t byte = 0; byte < 256; ++byte) {
      const std::uint32_t previous = tables[k - 1][byte];
      tables[k][byte] = (previous >> 8) ^ tables[0][previous & 0xff];
    }
  }
  return tables;
}

constexpr Table kTables = MakeTables();

#if STRINGLIST_CRC_INSTRUCTION
[[gnu::target("sse4.2")]] std::uint32_t
ExtendByInstruction(std::uint32_t crc, const unsigned char *next, std::size_t size) noexcept {
  std::uint64_t state = ~crc;
  for (; size >= 8; size -= 8, next += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, next, sizeof word); // x86 is little-endian, as the CRC's bytes are
    state = __builtin_ia32_crc32di(state, word);
  }
  auto narrow = static_cast<std::uint32_t>(state);
  for (; size > 0; --size, ++next) {
    narrow = __builtin_ia32_crc32qi(narrow, *next);
  }
  return ~narrow;
}

const bool kHasInstruction = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse4.2") != 0;
}();
#endif

} // namespace

std::uint32_t ExtendByTables(std::uint32_t crc, const void *bytes, std::size_t size) noexcept {
  const auto *next = static_cast<const unsigned char *>(bytes);
  crc = ~crc;
  for (; size >= 8; size -= 8, next += 8) {
    const std::uint32_t low = crc ^ (std::uint32_t{next[0]} | std::uint32_t{next[1]} << 8 |
                                     std::uint32_t{next[2]} << 16 | std::uint32_t{next[3]} << 24);
    crc = kTables[7][low & 0xff] ^ kTables[6][(low >> 8) & 0xff] ^ kTables[5][(low >> 16) & 0xff] ^
          kTables[4][low >> 24] ^ kTables[3][next[4]] ^ kTables[2][next[5]] ^ kTables[1][next[6]] ^
          kTables[0][next[7]];
  }
  for (; size > 0; --size, ++next) {
    crc = (crc >> 8) ^ kTables[0][(crc ^ *next) & 0xff];
  }
  return ~crc;
}

std::uint32_t Extend(std::uint32_t crc, const void *bytes, std::size_t size) noexcept {
#if STRINGLIST_CRC_INSTRUCTION
  if (kHasInstruction) {
    return ExtendByInstruction(crc, static_cast<const unsigned char *>(bytes), size);
  }
#endif
  return ExtendByTables(crc, bytes, size);
}

} // namespace crc32c
