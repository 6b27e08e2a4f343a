#pragma once
// Finishing a custom-scheme request with a status, headers and a body.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

namespace shell {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The body moves into the response without a copy; runs on the main loop.
void finish_with_bytes(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                       const HeaderList& headers, std::vector<std::uint8_t> body);
void finish_with_text(WebKitURISchemeRequest* request, int status, const HeaderList& headers,
                      const std::string& text);
// Streams `length` bytes from `stream` (the response takes its own reference).
void finish_with_stream(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                        const HeaderList& headers, GInputStream* stream, std::int64_t length);

// The request's header value, "" when absent.
std::string request_header(WebKitURISchemeRequest* request, const char* name);

}  // namespace shell
