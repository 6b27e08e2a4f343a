/*
 * Holds a small table of open files keyed by page and path, with helpers that measure and read a
 * byte range. Lookups renew an entry's use stamp, which decides what is closed when the table is
 * full. Revocations close descriptors and raise the generation.
 */
#include "web_extension/range_readers.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace web_extension {

RangeReaderTable::~RangeReaderTable() { revoke_all(); }

// Later entries move down by one, so a caller's index past this one is stale afterwards.
void RangeReaderTable::close_at(std::size_t index) {
  ::close(entries_[index].reader.descriptor);
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
}

void RangeReaderTable::keep(std::uint64_t page, std::string path, RangeReader reader) {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].page == page && entries_[i].path == path) {
      close_at(i);
      break;
    }
  }
  // Tested after the replacement above, so renewing a path in a full table evicts no other entry.
  if (entries_.size() >= kCapacity) {
    std::size_t oldest = 0;
    for (std::size_t i = 1; i < entries_.size(); ++i) {
      if (entries_[i].last_use < entries_[oldest].last_use) oldest = i;
    }
    close_at(oldest);
  }
  entries_.push_back({page, std::move(path), reader, ++clock_});
}

std::optional<RangeReader> RangeReaderTable::find(std::uint64_t page, std::string_view path) {
  for (Entry& entry : entries_) {
    if (entry.page == page && entry.path == path) {
      entry.last_use = ++clock_;
      // A copy of the reader, but the table still owns the descriptor: callers must not close it.
      return entry.reader;
    }
  }
  return std::nullopt;
}

void RangeReaderTable::revoke_page(std::uint64_t page) {
  ++generation_;
  // Runs backwards so that an erase shifts only entries already visited.
  for (std::size_t i = entries_.size(); i-- > 0;) {
    if (entries_[i].page == page) close_at(i);
  }
}

void RangeReaderTable::revoke_all() {
  ++generation_;
  while (!entries_.empty()) close_at(entries_.size() - 1);
}

std::optional<std::uint64_t> local_read_length(const RangeReader& reader, std::uint64_t offset, std::uint64_t length) {
  struct stat status {};
  if (::fstat(reader.descriptor, &status) != 0 || status.st_size < 0) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(status.st_size);
  // Subtracts instead of adding offset and length, which could overflow: with size 1000, offset
  // 900 and length 200, 200 >= 100 gives 100.
  const std::uint64_t count = offset >= size ? 0 : (length >= size - offset ? size - offset : length);
  if (count > reader.max_bytes) return std::nullopt;
  return count;
}

std::optional<std::size_t> read_at(const RangeReader& reader, std::uint64_t offset, std::span<std::byte> target) {
  std::size_t filled = 0;
  while (filled < target.size()) {
    const ssize_t n = ::pread(reader.descriptor, target.data() + filled, target.size() - filled,
                              static_cast<off_t>(offset + filled));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  return filled;
}

}  // namespace web_extension
