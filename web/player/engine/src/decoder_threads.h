// How many threads a video decoder gets.
#pragma once

// The threaded WebAssembly build spreads FFmpeg's frame threads and dav1d's task threads over the
// workers its runtime prepared at start (VEXI_DECODER_THREADS of them, fewer on a machine with
// fewer cores); every other build decodes on the calling thread.
int video_decoder_threads();
