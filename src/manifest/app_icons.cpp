/*
 * Links two PNG files into the program's read-only data through the assembler and hands them out
 * as spans that own nothing and stay valid for the whole run.
 */
#include "manifest/app_icons.h"

// TAVELO_APP_ICONS_DIR is set by the build to the app/icons folder.
#define TAVELO_INCBIN(symbol, file)                          \
  asm(".section .rodata\n"                                   \
      ".balign 16\n"                                         \
      ".global " #symbol "\n" #symbol ":\n"                  \
      ".incbin \"" TAVELO_APP_ICONS_DIR "/" file "\"\n"      \
      ".global " #symbol "_end\n" #symbol "_end:\n"          \
      ".previous\n")

TAVELO_INCBIN(tavelo_icon_512_png, "icon.png");
TAVELO_INCBIN(tavelo_icon_32_png, "32x32.png");

// C linkage keeps the names unmangled, so they match the labels that the assembler text defines.
extern "C" const std::uint8_t tavelo_icon_512_png[];
extern "C" const std::uint8_t tavelo_icon_512_png_end[];
extern "C" const std::uint8_t tavelo_icon_32_png[];
extern "C" const std::uint8_t tavelo_icon_32_png_end[];

namespace manifest {

std::span<const std::uint8_t> window_icon_png() {
  // The end label directly follows the file's last byte, so the distance between the labels is the
  // file size.
  return {tavelo_icon_512_png, static_cast<std::size_t>(tavelo_icon_512_png_end - tavelo_icon_512_png)};
}

std::span<const std::uint8_t> application_icon_32_png() {
  return {tavelo_icon_32_png, static_cast<std::size_t>(tavelo_icon_32_png_end - tavelo_icon_32_png)};
}

}  // namespace manifest
