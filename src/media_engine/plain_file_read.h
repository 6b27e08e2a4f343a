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
// Refused with range_limit_error_text when more than max_bytes would be answered.
Result<std::vector<std::uint8_t>> read_plain_file_range(const std::string& path, std::uint64_t offset,
                                                        std::uint64_t length, std::uint64_t max_bytes = UINT64_MAX);

// "Gagal membaca byte: the request asks for {count} bytes, more than the {max_bytes / MiB} MiB limit".
std::string range_limit_error_text(std::uint64_t count, std::uint64_t max_bytes);

// "Gagal membaca byte: <system error>".
std::string plain_read_error_text(platform::SystemError error);

}  // namespace media_engine
