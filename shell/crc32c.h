// CRC-32C (Castagnoli), the checksum of the session file: the polynomial of iSCSI and of ext4's
// metadata, which finds every burst of up to 32 flipped bits in a record.
#pragma once

#include <cstddef>
#include <cstdint>

// The processor's CRC instruction, where there is one: x86-64 with GCC or clang, unless the
// build turns it off (STRINGLIST_CRC_INSTRUCTION=0). The tables serve every other machine.
#ifndef STRINGLIST_CRC_INSTRUCTION
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define STRINGLIST_CRC_INSTRUCTION 1
#else
#define STRINGLIST_CRC_INSTRUCTION 0
#endif
#endif

namespace crc32c {

// The CRC of `size` bytes following those whose CRC is `crc` (0 before the first byte).
std::uint32_t Extend(std::uint32_t crc, const void *bytes, std::size_t size) noexcept;

// The same from the tables alone, whatever the processor has: for the tests, which compare
// the two.
std::uint32_t ExtendByTables(std::uint32_t crc, const void *bytes, std::size_t size) noexcept;

inline std::uint32_t Of(const void *bytes, std::size_t size) noexcept {
  return Extend(0, bytes, size);
}

} // namespace crc32c
