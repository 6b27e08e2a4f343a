// Asset URL decoding: any text after the prefix (the input is taken both as a whole URL and as
// the part after the prefix). A decoded path is absolute, holds no NUL and is already in its
// lexically normal form, so the scope check sees the path that is opened.
#include <string>

#include "assets/asset_url.h"
#include "fuzz/fuzz_input.h"

namespace {

void check_decoded(std::string_view url) {
  const auto decoded = assets::decode_asset_url(url);
  if (const auto* path = std::get_if<std::filesystem::path>(&decoded)) {
    FUZZ_CHECK(path->is_absolute());
    FUZZ_CHECK(path->native().find('\0') == std::string::npos);
    FUZZ_CHECK(*path == path->lexically_normal());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_decoded(text);
  check_decoded(std::string(assets::kAssetUrlPrefix) + std::string(text));
  std::string decoded;
  if (assets::percent_decode(text, decoded)) FUZZ_CHECK(decoded.size() <= text.size());
  return 0;
}
