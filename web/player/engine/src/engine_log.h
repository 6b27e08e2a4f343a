// The engine layer's own messages: through FFmpeg's log, so the process-wide level applies.
#pragma once

extern "C" {
#include <libavutil/log.h>
}

#define VEXI_LOG(level, ...) av_log(nullptr, level, "[VEXI-WASM] " __VA_ARGS__)
