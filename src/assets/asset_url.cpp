/*
 * Turns an asset URL into a local path in a fixed order: check the prefix, cut the query or
 * fragment, decode the escapes, then test the result. Cutting comes before decoding, so an escaped
 * %3F or %23 stays part of the file name. Each failure returns an error that quotes the URL.
 */
#include "assets/asset_url.h"

namespace assets {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool percent_decode(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must lie inside the text: "%4" has size 2, so 0 + 2 >= 2 rejects it, while "%41"
    // passes and gives 'A'.
    if (i + 2 >= text.size()) return false;
    int high = hex_value(text[i + 1]);
    int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return false;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return true;
}

std::variant<std::filesystem::path, AssetUrlError> decode_asset_url(std::string_view url) {
  if (!url.starts_with(kAssetUrlPrefix)) {
    return AssetUrlError{"not an asset URL (expected " + std::string(kAssetUrlPrefix) + "...): " + std::string(url)};
  }
  std::string_view encoded = url.substr(kAssetUrlPrefix.size());
  // A media fragment such as "#t=10" or a query is not part of the file's name.
  encoded = encoded.substr(0, encoded.find_first_of("?#"));
  std::string decoded;
  if (!percent_decode(encoded, decoded)) {
    return AssetUrlError{"malformed percent escape in asset URL: " + std::string(url)};
  }
  // Tested on the decoded text, because %00 becomes a NUL only there.
  if (decoded.find('\0') != std::string::npos) {
    return AssetUrlError{"asset URL path contains a NUL byte: " + std::string(url)};
  }
  std::filesystem::path path(decoded);
  if (decoded.empty() || !path.is_absolute()) {
    return AssetUrlError{"asset URL does not name an absolute path: " + std::string(url)};
  }
  return path.lexically_normal();
}

}  // namespace assets
