// Conversion of decoded audio frames to 32-bit float planar at the source rate, with the
// optional downmix to at most two channels.
#pragma once

#include "engine_context.h"

// Converts `frame` into `out`, appending after the samples already there when `append` is set
// (the caller has checked that channels and rate match). False when the frame is lost.
bool convert_audio_frame(StreamState& stream, bool downmix, const AVFrame& frame, AudioPlanes& out, bool append);

// The channel count a frame converts to.
int converted_channels(bool downmix, int frame_channels);
