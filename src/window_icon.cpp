#include "window_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include "shell/shell_application.h"

namespace host {

namespace {

// The PNG as RGBA pixels, or nullptr when it does not decode.
GdkPixbuf* decode_rgba(std::span<const std::uint8_t> png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  const bool written = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* decoded = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  GdkPixbuf* rgba = nullptr;
  if (decoded != nullptr && gdk_pixbuf_get_bits_per_sample(decoded) == 8) {
    rgba = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
  }
  g_object_unref(loader);
  return rgba;
}

GdkPixbuf* copy_icon(const shell::IconImage& icon) {
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) {
    return nullptr;
  }
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace

void setup_main_window_icon(shell::ShellApplication& app, std::span<const std::uint8_t> png) {
  GtkWindow* window = app.window_of_webview("main");
  if (window == nullptr) return;
  for (const std::string& label : app.webview_labels_of_window("main")) {
    if (label != "main") return;
  }
  GdkPixbuf* icon = decode_rgba(png);
  if (icon == nullptr && app.default_window_icon()) icon = copy_icon(*app.default_window_icon());
  if (icon == nullptr) return;
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);
}

}  // namespace host
