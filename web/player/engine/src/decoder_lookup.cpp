/*
 * Walks FFmpeg's registration order, so the order of kSupportedDecoderNames doesn't decide which
 * decoder wins; null when no listed one matches.
 */
#include "decoder_lookup.h"

#include <cstring>

#include "supported_components.h"

const AVCodec* find_supported_decoder(AVCodecID codec) {
  void* iterator = nullptr;
  while (const AVCodec* c = av_codec_iterate(&iterator)) {
    if (c->id != codec || !av_codec_is_decoder(c)) continue;
    for (const char* name : kSupportedDecoderNames) {
      if (std::strcmp(c->name, name) == 0) return c;
    }
  }
  return nullptr;
}
