/*
 * Sets the fixed variables first, then reads the browser-argument variable, merges it with the
 * built-in list and writes it back. Only that last variable takes its old value into account. A
 * variable that cannot be set ends in fatal with its name, value and system error.
 */
#include "browser_environment.h"

#include <fmt/format.h>

#include "fatal_error.h"
#include "platform/environment.h"
#include "platform/system_error.h"
#include "text/unicode_white_space.h"

namespace host {

// The compiler joins these pieces without a separator, so a piece that ends a flag needs its
// trailing space, and one that breaks off inside a feature list ends with the comma.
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

void set_variable(const char* name, std::string_view value) {
  if (const auto set = platform::set_environment_variable(name, value); !set) {
    fatal(fmt::format("failed to set environment variable {} to \"{}\": {}", name, value,
                      platform::system_error_text(set.error())));
  }
}

}  // namespace

std::string merge_browser_arguments(const std::optional<std::string>& old_value) {
  if (!old_value || !text::is_valid_utf8(*old_value)) {
    return std::string(kBrowserArguments);
  }
  // An old value of "  --foo " becomes "--foo", one space and then the list.
  std::string merged(text::trim_unicode_white_space(*old_value));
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

  // Not repeatable: a second call would find the list in the old value and append it again.
  set_variable(kBrowserArgumentsVariable,
               merge_browser_arguments(platform::read_environment_variable(kBrowserArgumentsVariable)));
}

}  // namespace host
