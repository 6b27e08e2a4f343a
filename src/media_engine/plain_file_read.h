#pragma once
// A byte range read with a plain positioned file read: how the cache serves a file that it
// cannot map (or whose mapping no longer matches the file).
#include <cstdint>
#include <string>
#include <vector>

#include "media_engine/result.h"
#include "platform/system_error.h"

namespace media_engine {

// Bytes [offset, offset + length) of the file at path, fewer at its end; Indonesian error texts.
Result<std::vector<std::uint8_t>> read_plain_file_range(const std::string& path, std::uint64_t offset,
                                                        std::uint64_t length);

// "Gagal membaca byte: <system error>".
std::string plain_read_error_text(platform::SystemError error);

}  // namespace media_engine
