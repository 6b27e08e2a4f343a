#pragma once
// The size command: a file's length in bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace commands {

// The length that the file system reports for the normalised path (following links), or
// "Gagal membaca metadata {path}: {system error}".
tl::expected<std::uint64_t, std::string> get_file_size_native(const std::string& normalised_path);

}  // namespace commands
