#pragma once
// The text command: a whole file as text.
#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace commands {

// Files above this size are refused rather than held in memory whole.
inline constexpr std::uint64_t TEXT_FILE_MAX_BYTES = 64ull * 1024 * 1024;

// The plain file at the normalised path as UTF-8 text, ill-formed sequences replaced by U+FFFD
// and a byte-order mark kept; or "Gagal membaca file {path}: {reason}" (a FIFO, socket or device
// is refused with "No such device", a folder with "Is a directory").
tl::expected<std::string, std::string> read_text_file_native(const std::string& normalised_path);

}  // namespace commands
