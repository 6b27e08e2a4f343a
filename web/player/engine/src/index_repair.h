// Index repairs before a seek: probe the file for random-access points near the target and add
// them to the stream's index, so that FFmpeg's own seek lands close to it.
#pragma once

#include "engine_context.h"

// Matroska without usable cues: bisects for Cluster elements (15 s, 32 probes). `video_ordinal`
// tells which of the file's video tracks `st` is.
void repair_matroska_index(VexiContext& ctx, AVStream& st, int video_ordinal, double target_seconds);
// MPEG transport stream: bisects for PES packets that start a random-access picture (4 s, 24 probes).
void repair_transport_stream_index(VexiContext& ctx, AVStream& st, double target_seconds);
