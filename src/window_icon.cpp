/*
 * Decodes PNG bytes to RGBA, wraps them in a GdkPixbuf and sets that as the main window's icon,
 * with the application's default icon as the fallback.
 */
#include "window_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include "manifest/rgba_image.h"
#include "shell/shell_application.h"

namespace host {

namespace {

GdkPixbuf* pixbuf_of(const shell::IconImage& icon) {
  // Four bytes a pixel without row padding, so 2 by 2 needs exactly 16; a shorter buffer would be
  // read past its end.
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) {
    return nullptr;
  }
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
  // The pixbuf holds its own reference to the bytes, which g_bytes_new copied from `icon`.
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace

std::optional<shell::IconImage> decode_icon_rgba(std::span<const std::uint8_t> image) {
  std::optional<manifest::RgbaImage> decoded = manifest::decode_png_rgba(image);
  if (!decoded) return std::nullopt;
  return shell::IconImage{std::move(decoded->pixels), decoded->width, decoded->height};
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
    // The window keeps its own reference, so ours is released.
    g_object_unref(pixbuf);
  }
}

}  // namespace host
