#pragma once
// The development server address of the configuration, parsed as a URL.
#include <string>
#include <string_view>

namespace manifest {

struct DevUrl {
  std::string text;
  std::string scheme;
  std::string host;
  int port = -1;  // -1 when the address names none
};

// Throws std::invalid_argument when `text` is not an absolute URL with a host.
DevUrl parse_dev_url(std::string_view text);

}  // namespace manifest
