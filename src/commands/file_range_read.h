#pragma once
// The range-read command: bytes of a file through the mapped-file cache.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "media_engine/mmap_cache.h"

namespace commands {

// A request is refused when the bytes it would answer exceed this (the page asks at most 16 MiB).
inline constexpr std::uint64_t RANGE_READ_MAX_BYTES = 64ull * 1024 * 1024;

// Bytes [offset, offset + length) of the file at the normalised path, cut at its end; a request
// past the end answers what lies before the end. Refused with "Gagal membaca byte: ..." when the
// bytes it would answer exceed RANGE_READ_MAX_BYTES, counted from the size the cache copies from
// (so a file removed or replaced since it was mapped cannot pass the bound); otherwise the
// cache's answer.
tl::expected<std::vector<std::uint8_t>, std::string> read_file_range_native(media_engine::MmapCacheManager& cache,
                                                                             const std::string& normalised_path,
                                                                             std::uint64_t offset, std::uint64_t length);

}  // namespace commands
