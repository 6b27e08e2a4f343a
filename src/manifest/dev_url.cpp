/*
 * Parses the development address with GLib and copies its parts into a DevUrl, refusing an address
 * without a host.
 */
#include "manifest/dev_url.h"

#include <stdexcept>

#include <glib.h>

namespace manifest {

DevUrl parse_dev_url(std::string_view text) {
  std::string copy(text);
  GError* error = nullptr;
  GUri* uri = g_uri_parse(copy.c_str(), G_URI_FLAGS_NONE, &error);
  if (!uri) {
    std::string why = error ? error->message : "unknown error";
    // Frees the message, so its text is copied first.
    g_clear_error(&error);
    throw std::invalid_argument("development address \"" + copy + "\" is not a URL: " + why);
  }
  DevUrl url;
  url.text = copy;
  url.scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  url.host = host ? host : "";
  url.port = g_uri_get_port(uri);
  // The scheme and host pointers belong to uri and must be copied before this.
  g_uri_unref(uri);
  if (url.host.empty()) throw std::invalid_argument("development address \"" + copy + "\" names no host");
  return url;
}

}  // namespace manifest
