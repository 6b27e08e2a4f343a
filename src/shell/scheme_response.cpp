/*
 * Turns text into bytes, bytes into an in-memory stream, and lets finish_with_stream build the
 * WebKit response from that stream and complete the request. Each layer drops its own reference
 * after handing the body on, so the body lives as long as the response needs it. request_header
 * works in the other direction and reads what the page sent.
 */
#include "shell/scheme_response.h"

#include <libsoup/soup.h>

#include "shell/bytes_stream.h"

namespace shell {

void finish_with_stream(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                        const HeaderList& headers, GInputStream* stream, std::int64_t length) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Append keeps repeated names; the replace calls after it make content_type, when not empty, and
  // length win over entries of the same name in the list.
  for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  if (!content_type.empty()) soup_message_headers_replace(soup_headers, "Content-Type", content_type.c_str());
  soup_message_headers_replace(soup_headers, "Content-Length", std::to_string(length).c_str());
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void finish_with_bytes(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                       const HeaderList& headers, std::vector<std::uint8_t> body) {
  // Read before the move below, which leaves body empty.
  const auto length = static_cast<std::int64_t>(body.size());
  // The GBytes borrows the vector's storage, so the vector sits on the heap and the free function
  // deletes it with the last reference.
  auto* owned = new std::vector<std::uint8_t>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); },
                                             owned);
  GInputStream* stream = bytes_stream_new(bytes);
  g_bytes_unref(bytes);
  finish_with_stream(request, status, content_type, headers, stream, length);
  g_object_unref(stream);
}

void finish_with_text(WebKitURISchemeRequest* request, int status, const HeaderList& headers,
                      const std::string& text) {
  finish_with_bytes(request, status, "text/plain; charset=utf-8", headers,
                    std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::string request_header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (headers == nullptr) return {};
  const char* value = soup_message_headers_get_one(headers, name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace shell
