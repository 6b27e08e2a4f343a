/*
 * Checks the generated tables once in the constructor and afterwards finds paths by binary search.
 * A lookup goes from path to entry to stream to a slice of the blob, which get decodes into a new
 * vector. The later steps index without checks because the constructor has already rejected bad
 * bounds, stream numbers and path order. The table holds only views, so the data must outlive it,
 * its copies and the items it returns.
 */
#include "assets/embedded_asset_table.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <brotli/decode.h>

namespace assets {

EmbeddedAssetTable::EmbeddedAssetTable(const EmbeddedAssetData& data) : data_(data) {
  for (const auto& stream : data_.streams) {
    // Compares by subtraction because offset + stored_size could wrap. In a 100-byte blob, offset
    // 90 with stored_size 20 fails since 20 > 10; the first test keeps the subtraction from going
    // below zero.
    if (stream.offset > data_.blob.size() || stream.stored_size > data_.blob.size() - stream.offset) {
      throw std::invalid_argument("embedded asset stream at offset " + std::to_string(stream.offset) +
                                  " lies outside the " + std::to_string(data_.blob.size()) + "-byte blob");
    }
  }
  for (std::size_t i = 0; i < data_.entries.size(); ++i) {
    const auto& entry = data_.entries[i];
    if (entry.stream >= data_.streams.size()) {
      throw std::invalid_argument("embedded asset " + std::string(entry.path) + " names a missing stream");
    }
    // Neighbours must strictly rise, which also rejects duplicates; the binary search in find
    // depends on it.
    if (i > 0 && !(data_.entries[i - 1].path < entry.path)) {
      throw std::invalid_argument("embedded asset paths are not sorted and unique at " + std::string(entry.path));
    }
  }
}

const EmbeddedAssetEntry* EmbeddedAssetTable::find(std::string_view path) const {
  auto it = std::lower_bound(data_.entries.begin(), data_.entries.end(), path,
                             [](const EmbeddedAssetEntry& entry, std::string_view key) { return entry.path < key; });
  // The search stops at the first path not less than the key, which may be a different one, so
  // equality decides.
  if (it == data_.entries.end() || it->path != path) return nullptr;
  return &*it;
}

std::span<const std::uint8_t> EmbeddedAssetTable::stored(const EmbeddedAssetStream& stream) const {
  return data_.blob.subspan(stream.offset, stream.stored_size);
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssetTable::get(std::string_view path) const {
  const EmbeddedAssetEntry* entry = find(path);
  if (!entry) return std::nullopt;
  const EmbeddedAssetStream& stream = data_.streams[entry->stream];
  auto input = stored(stream);
  // One spare byte: a stream that decodes to more than the recorded size is then detected
  // instead of being cut off silently.
  std::vector<std::uint8_t> output(stream.decoded_size + 1);
  // Holds the buffer's capacity going in and the number of bytes written coming out.
  std::size_t decoded = output.size();
  auto result = BrotliDecoderDecompress(input.size(), input.data(), &decoded, output.data());
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != stream.decoded_size) {
    throw std::runtime_error("embedded asset " + std::string(path) + " does not decode to its " +
                             std::to_string(stream.decoded_size) + " bytes");
  }
  output.resize(decoded);
  return output;
}

std::optional<std::uint64_t> EmbeddedAssetTable::decoded_size(std::string_view path) const {
  const EmbeddedAssetEntry* entry = find(path);
  if (!entry) return std::nullopt;
  return data_.streams[entry->stream].decoded_size;
}

std::vector<EmbeddedAssetTable::Item> EmbeddedAssetTable::items() const {
  std::vector<Item> items;
  items.reserve(data_.entries.size());
  for (const auto& entry : data_.entries) items.push_back({entry.path, stored(data_.streams[entry.stream])});
  return items;
}

}  // namespace assets
