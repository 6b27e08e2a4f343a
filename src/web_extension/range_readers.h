#pragma once
// Files the shell handed to the web process with range-read answers, by page and by the path as
// the page wrote it, so that later reads of the same path are answered in the web process. The
// table owns the descriptors: it closes them when full (the least recently used), when a page
// loads another document, when the shell revokes them and at its end.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace web_extension {

struct RangeReader {
  int descriptor = -1;
  std::uint64_t max_bytes = 0;  // the most bytes one read may answer
};

class RangeReaderTable {
 public:
  static constexpr std::size_t kCapacity = 16;

  RangeReaderTable() = default;
  RangeReaderTable(const RangeReaderTable&) = delete;
  RangeReaderTable& operator=(const RangeReaderTable&) = delete;
  ~RangeReaderTable();

  // Takes the descriptor: it replaces the page's reader of the same path, if any.
  void keep(std::uint64_t page, std::string path, RangeReader reader);
  std::optional<RangeReader> find(std::uint64_t page, std::string_view path);
  void revoke_page(std::uint64_t page);
  void revoke_all();
  std::size_t size() const { return entries_.size(); }
  // Raised by every revocation: a descriptor answering a call sent before it is not kept.
  std::uint64_t generation() const { return generation_; }

 private:
  struct Entry {
    std::uint64_t page = 0;
    std::string path;
    RangeReader reader;
    std::uint64_t last_use = 0;
  };
  void close_at(std::size_t index);

  std::vector<Entry> entries_;
  std::uint64_t clock_ = 0;
  std::uint64_t generation_ = 0;
};

// How many bytes a read of [offset, offset + length) answers from the file as it is now (cut at
// its end), or nothing when the shell must answer instead: the file's length cannot be had, or
// the read would answer more than the reader's limit (the shell's error text stands).
std::optional<std::uint64_t> local_read_length(const RangeReader& reader, std::uint64_t offset, std::uint64_t length);

// Reads up to target.size() bytes at offset; fewer only at the end of the file (it may have
// shrunk since it was measured). Nothing when a read fails.
std::optional<std::size_t> read_at(const RangeReader& reader, std::uint64_t offset, std::span<std::byte> target);

}  // namespace web_extension
