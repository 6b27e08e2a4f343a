#include "browser_environment.h"

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>
#include <glib.h>

#include "fatal_error.h"
#include "platform/system_error.h"

namespace host {

const std::string_view kBrowserArguments =
    "--force_high_performance_gpu --ignore-gpu-blocklist --enable-gpu-rasterization "
    "--enable-zero-copy --enable-native-gpu-memory-buffers "
    "--enable-features=NvidiaVpSuperResolution,NvidiaVpTrueHDR,D3D11VideoDecoder,"
    "DirectCompositionVideoOverlays,DirectCompositionLetterboxVideoOptimization,WebGPU "
    "--video-threads=8 --disable-frame-rate-limit --media-cache-size=4294967296 "
    "--disk-cache-size=8589934592 --js-flags=--max-old-space-size=8192 "
    "--disable-background-media-suspend --disable-backgrounding-occluded-windows "
    "--disable-renderer-backgrounding --disable-features=CalculateNativeWinOcclusion";

namespace {

// Unicode's White_Space property, complete.
bool is_unicode_white_space(gunichar c) {
  switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0020:
    case 0x0085: case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_unicode_white_space(std::string_view text) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  while (begin < end && is_unicode_white_space(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  while (end > begin) {
    const char* last = g_utf8_find_prev_char(begin, end);
    if (last == nullptr) last = begin;
    if (!is_unicode_white_space(g_utf8_get_char(last))) break;
    end = last;
  }
  return {begin, static_cast<std::size_t>(end - begin)};
}

void set_variable(const char* name, std::string_view value) {
  const std::string owned(value);
  if (::setenv(name, owned.c_str(), 1) != 0) {
    fatal(fmt::format("failed to set environment variable {} to \"{}\": {}", name, owned,
                      platform::system_error_text(platform::last_system_error())));
  }
}

}  // namespace

std::string merge_browser_arguments(const std::optional<std::string>& old_value) {
  if (!old_value || !g_utf8_validate(old_value->data(), static_cast<gssize>(old_value->size()), nullptr)) {
    return std::string(kBrowserArguments);
  }
  std::string merged(trim_unicode_white_space(*old_value));
  merged += ' ';
  merged += kBrowserArguments;
  return merged;
}

void apply_browser_environment(bool nvidia_driver) {
  set_variable("SHIM_MCCOMPAT", "0x0000000000000001");
  if (nvidia_driver) {
    set_variable("__NV_PRIME_RENDER_OFFLOAD", "1");
    set_variable("__GLX_VENDOR_LIBRARY_NAME", "nvidia");
  }
  set_variable("DXGI_GPU_PREFERENCE", "1");

  std::optional<std::string> old_value;
  if (const char* value = std::getenv(kBrowserArgumentsVariable)) old_value = value;
  set_variable(kBrowserArgumentsVariable, merge_browser_arguments(old_value));
}

bool nvidia_driver_present() {
  std::error_code error;
  return std::filesystem::exists("/proc/driver/nvidia/version", error);
}

}  // namespace host
