/*
 * Fixes the thread source at compile time: a clamped core count with pthreads, otherwise 1.
 */
#include "decoder_threads.h"

#if defined(__EMSCRIPTEN_PTHREADS__)
#include <emscripten/threading.h>

#include <algorithm>

int video_decoder_threads() {
  return std::clamp(emscripten_num_logical_cores(), 1, VEXI_DECODER_THREADS);
}
#else
int video_decoder_threads() { return 1; }
#endif
