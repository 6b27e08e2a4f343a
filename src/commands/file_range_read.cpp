/*
 * Passes the range to the shared cache together with the command's byte limit; nothing is checked
 * here, so offset and length arrive there as given.
 */
#include "commands/file_range_read.h"

namespace commands {

tl::expected<std::vector<std::uint8_t>, std::string> read_file_range_native(media_engine::MmapCacheManager& cache,
                                                                             const std::string& normalised_path,
                                                                             std::uint64_t offset, std::uint64_t length) {
  return cache.read_normalised_range(normalised_path, offset, length, RANGE_READ_MAX_BYTES);
}

}  // namespace commands
