#pragma once
// The page's files, stored in the executable as Brotli streams and decoded on request.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace assets {

// One stored Brotli stream inside the blob; several paths may share it (equal files).
struct EmbeddedAssetStream {
  std::uint64_t offset = 0;
  std::uint64_t stored_size = 0;
  std::uint64_t decoded_size = 0;
};

// One path of the table ("/index.html": absolute, with a leading "/") and its stream.
struct EmbeddedAssetEntry {
  std::string_view path;
  std::uint32_t stream = 0;
};

// The static data the build generates (tools/embed_assets): entries sorted by path, the
// streams, the blob they index and the sorted script hashes.
struct EmbeddedAssetData {
  std::span<const EmbeddedAssetEntry> entries;
  std::span<const EmbeddedAssetStream> streams;
  std::span<const std::uint8_t> blob;
  std::span<const std::string_view> script_hashes;
};

// Read-only view over generated static data; cheap to copy.
class EmbeddedAssetTable {
 public:
  struct Item {
    std::string_view path;
    std::span<const std::uint8_t> stream;  // the Brotli stream as stored
  };

  // Throws std::invalid_argument when an entry or stream lies outside the data (a broken build).
  explicit EmbeddedAssetTable(const EmbeddedAssetData& data);

  // The decoded bytes of the file at exactly `path`, or nothing for an unknown path. Decodes on
  // every call; nothing is kept decoded. Throws std::runtime_error when the stored stream does
  // not decode to the recorded size (a broken build).
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const;

  // Decoded size of the file at `path` without decoding it.
  std::optional<std::uint64_t> decoded_size(std::string_view path) const;

  // Every (path, stored stream) pair, in path order.
  std::vector<Item> items() const;

  // Content-security-policy source expressions ("'sha256-<base64>'") of every ".js" file's
  // SHA-256 digest, one per file, sorted.
  std::span<const std::string_view> script_hashes() const { return data_.script_hashes; }

  std::size_t size() const { return data_.entries.size(); }
  std::size_t stream_count() const { return data_.streams.size(); }

 private:
  const EmbeddedAssetEntry* find(std::string_view path) const;
  std::span<const std::uint8_t> stored(const EmbeddedAssetStream& stream) const;

  EmbeddedAssetData data_;
};

}  // namespace assets
