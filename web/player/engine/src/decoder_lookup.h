// The decoder the engine uses for a codec: the first of FFmpeg's decoders for it that the
// build's component list names, so the native build picks what the WebAssembly build has.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

const AVCodec* find_supported_decoder(AVCodecID codec);
