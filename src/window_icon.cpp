#include "window_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include "shell/shell_application.h"

namespace host {

namespace {

GdkPixbuf* pixbuf_of(const shell::IconImage& icon) {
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

std::optional<shell::IconImage> decode_icon_rgba(std::span<const std::uint8_t> image) {
  if (image.empty()) return std::nullopt;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  const bool written = gdk_pixbuf_loader_write(loader, image.data(), image.size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* decoded = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  std::optional<shell::IconImage> icon;
  if (decoded != nullptr && gdk_pixbuf_get_bits_per_sample(decoded) == 8 &&
      gdk_pixbuf_get_colorspace(decoded) == GDK_COLORSPACE_RGB) {
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
    const int width = gdk_pixbuf_get_width(rgba), height = gdk_pixbuf_get_height(rgba);
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
    icon = shell::IconImage{{}, width, height};
    icon->rgba.reserve(static_cast<std::size_t>(width) * height * 4);
    for (int row = 0; row < height; ++row) {
      const guint8* line = pixels + static_cast<std::ptrdiff_t>(row) * stride;
      icon->rgba.insert(icon->rgba.end(), line, line + static_cast<std::ptrdiff_t>(width) * 4);
    }
    g_object_unref(rgba);
  }
  g_object_unref(loader);
  return icon;
}

void setup_main_window_icon(shell::ShellApplication& app, std::span<const std::uint8_t> png) {
  GtkWindow* window = app.window_of_webview("main");
  if (window == nullptr) return;
  for (const std::string& label : app.webview_labels_of_window("main")) {
    if (label != "main") return;
  }
  std::optional<shell::IconImage> icon = decode_icon_rgba(png);
  if (!icon) icon = app.default_window_icon();
  if (!icon) return;
  if (GdkPixbuf* pixbuf = pixbuf_of(*icon)) {
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
  }
}

}  // namespace host
