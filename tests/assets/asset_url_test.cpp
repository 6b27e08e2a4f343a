/*
 * Checks how asset URLs turn into file paths: which decode and to what, which are refused, and
 * what an error says. The tests go through one helper that flattens the path-or-error result into
 * a string.
 */
#include "assets/asset_url.h"

#include <gtest/gtest.h>

namespace {

// The prefix keeps the two outcomes apart, since a decoded absolute path starts with a slash.
std::string decoded_or_error(std::string_view url) {
  auto result = assets::decode_asset_url(url);
  if (auto* path = std::get_if<std::filesystem::path>(&result)) return path->string();
  return "error: " + std::get<assets::AssetUrlError>(result).message;
}

TEST(AssetUrl, DecodesPercentEncodedAbsolutePaths) {
  struct Case {
    const char* url;
    const char* path;
  };
  // Order matters in these rows: `%2520` becomes `%20` and must not become a space, and
  // `/srv/../etc/./hosts` appears only after decoding, so normalising has to come after it.
  const Case cases[] = {
      {"asset://localhost/%2Fhome%2Fayu%2FFilm%20(2024).mp4", "/home/ayu/Film (2024).mp4"},
      {"asset://localhost/%2Fhome%2Fayu%2Fcaf%C3%A9%20%E2%96%B6.mkv", "/home/ayu/caf\xc3\xa9 \xe2\x96\xb6.mkv"},
      {"asset://localhost/%2Fsrv%2Fa%2520b%3Fc%23d.mp4", "/srv/a%20b?c#d.mp4"},  // escapes decode once
      {"asset://localhost/%2Fsrv%2Fa.mp4#t=10", "/srv/a.mp4"},                  // media fragment dropped
      {"asset://localhost/%2Fsrv%2Fa.mp4?x=1", "/srv/a.mp4"},
      {"asset://localhost/%2fsrv%2fa+b.mp4", "/srv/a+b.mp4"},  // lower-case escapes; "+" is literal
      {"asset://localhost//srv/a.mp4", "/srv/a.mp4"},
      {"asset://localhost/%2Fsrv%2F..%2Fetc%2F.%2Fhosts", "/etc/hosts"},  // normalised for the scope check
  };
  for (const auto& c : cases) EXPECT_EQ(decoded_or_error(c.url), c.path) << c.url;
}

TEST(AssetUrl, RejectsWhatIsNotAnAbsolutePath) {
  for (const char* url : {
           "asset://localhost/",
           "asset://localhost/home%2Fayu%2Fa.mp4",  // relative after decoding
           "asset://localhost/%2Fsrv%2Fa%00.mp4",   // NUL byte
           "asset://localhost/%2Fsrv%2Fa%2.mp4",    // malformed escape
           "asset://localhost/%2Fsrv%2Fa%zz.mp4",
           "asset://localhost/%2Fsrv%2Fa%",
           "asset://localhost/C%3A%5CVideos%5Ca.mp4",  // a Windows path is not absolute here
           "asset://evil.example/%2Fetc%2Fpasswd",
           "asset://localhost",
           "file:///etc/passwd",
           "",
       }) {
    // Only the failure is checked, not its wording, so messages can change freely.
    EXPECT_TRUE(decoded_or_error(url).starts_with("error: ")) << url << " -> " << decoded_or_error(url);
  }
}

TEST(AssetUrl, ErrorsNameTheUrl) {
  // The URL must appear as it was given, with the malformed `%zz` still in it.
  EXPECT_NE(decoded_or_error("asset://localhost/%zz").find("asset://localhost/%zz"), std::string::npos);
}

}  // namespace
