#pragma once
// The text command: a whole file as text.
#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace commands {

// Files above this size are refused rather than held in memory whole.
inline constexpr std::uint64_t TEXT_FILE_MAX_BYTES = 64ull * 1024 * 1024;

// The file at the normalised path as UTF-8 text, ill-formed sequences replaced by U+FFFD and a
// byte-order mark kept; or "Gagal membaca file {path}: {reason}".
tl::expected<std::string, std::string> read_text_file_native(std::string_view path);

}  // namespace commands
