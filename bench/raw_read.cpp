// The whole-process baseline of a restore: reads FILE with one fread into a buffer of its size,
// what a program that only wants the bytes does. Usage: stringlist_raw_read FILE.
// With --write FILE [COUNT] it writes the storage file of COUNT (default 10^6) of the
// benchmarks' random texts instead.
#include "bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

int WriteStorageFile(const char *path, std::size_t count) {
  const std::string image = bench::StorageImage(bench::RandomTexts(count, 7));
  std::FILE *file = std::fopen(path, "wb");
  if (file == nullptr) {
    return 1;
  }
  const bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
  return std::fclose(file) == 0 && written ? 0 : 1;
}

int ReadWhole(const char *path) {
  std::FILE *file = std::fopen(path, "rb");
  if (file == nullptr || std::fseek(file, 0, SEEK_END) != 0) {
    return 1;
  }
  const long size = std::ftell(file);
  std::rewind(file);
  if (size < 0) {
    return 1;
  }
  const auto bytes = static_cast<std::size_t>(size);
  const std::unique_ptr<char[]> buffer(new char[bytes]);
  const bool read = std::fread(buffer.get(), 1, bytes, file) == bytes;
  std::fclose(file);
  return read ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--write") == 0) {
    const std::size_t count =
        argc > 3 ? static_cast<std::size_t>(std::atoll(argv[3])) : std::size_t{1000000};
    return WriteStorageFile(argv[2], count);
  }
  if (argc != 2) {
    std::fputs("usage: stringlist_raw_read FILE | --write FILE [COUNT]\n", stderr);
    return 2;
  }
  return ReadWhole(argv[1]);
}
