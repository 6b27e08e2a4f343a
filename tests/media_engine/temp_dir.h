/*
 * Gives a test its own folder and files whose bytes can be predicted at any offset:
 * write_pattern_file puts the pattern on disk and pattern computes the same bytes in memory, so a
 * read can be checked without a copy of the file.
 */
#pragma once
// A fresh directory under the system's temporary folder, removed with everything in it.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

class TempDir {
 public:
  TempDir() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() / ("tavelo-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    // A failed removal goes into the error code; an exception leaving a destructor would end the
    // process.
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the folder while the other object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // An empty name gives the folder itself, with a trailing separator.
  std::string path(std::string_view name) const { return (path_ / name).string(); }

  // Writes `size` bytes whose value at offset i is pattern_byte(i).
  std::string write_pattern_file(std::string_view name, std::uint64_t size) const {
    std::string file = path(name);
    std::ofstream out(file, std::ios::binary);
    std::vector<char> chunk(1 << 16);
    for (std::uint64_t written = 0; written < size;) {
      const std::uint64_t n = std::min<std::uint64_t>(chunk.size(), size - written);
      for (std::uint64_t i = 0; i < n; ++i) chunk[i] = static_cast<char>(pattern_byte(written + i));
      out.write(chunk.data(), static_cast<std::streamsize>(n));
      written += n;
    }
    return file;
  }

  static std::uint8_t pattern_byte(std::uint64_t offset) {
    // offset * 31 alone repeats every 256 bytes. The second term shifts it, so offset 4096 holds
    // 16 where offset 0 holds 0, and a read from the wrong page shows.
    return static_cast<std::uint8_t>((offset * 31 + offset / 251) & 0xff);
  }

  static std::vector<std::uint8_t> pattern(std::uint64_t offset, std::uint64_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::uint64_t i = 0; i < length; ++i) bytes[i] = pattern_byte(offset + i);
    return bytes;
  }

 private:
  std::filesystem::path path_;
};
