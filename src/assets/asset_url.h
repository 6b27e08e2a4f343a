#pragma once
// The local file that an asset protocol URL names: asset://localhost/<percent-encoded path>.
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

namespace assets {

inline constexpr std::string_view kAssetUrlPrefix = "asset://localhost/";

struct AssetUrlError {
  std::string message;
};

// Decodes the path of an asset URL. The part after the prefix, up to a query or fragment, is
// percent-decoded and must be an absolute path without NUL bytes; it comes back lexically
// normalised ("." and ".." folded), so that scope checks see the path that is opened.
std::variant<std::filesystem::path, AssetUrlError> decode_asset_url(std::string_view url);

// Percent-decodes `text` (no "+" rule); false on a malformed escape.
bool percent_decode(std::string_view text, std::string& out);

}  // namespace assets
