// The state of one opened medium: everything an engine context pointer stands for.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include "host_io.h"
#include "picture_output.h"
#include "subtitle_state.h"

// Samples of one converted audio output: 32-bit float, one plane per channel.
struct AudioPlanes {
  std::vector<std::vector<float>> planes;
  int samples = 0;  // per channel
  int channels = 0;
  int sample_rate = 0;

  void clear() {
    samples = 0;
    channels = 0;
    sample_rate = 0;
    for (auto& p : planes) p.clear();
  }
};

// Per-stream state: what the NAL flags need and the decoder with its sample converter.
struct StreamState {
  int nal_length_size = 4;      // bytes of each NAL length prefix (from avcC / hvcC)
  int hevc_temporal_layers = 0; // 0 = unknown
  AVCodecContext* decoder = nullptr;
  bool drained = false;         // the end-of-stream packet was sent; the next packet flushes first
  SwrContext* resampler = nullptr;  // made for the shape below
  int resampler_in_channels = 0;
  int resampler_in_format = -1;
  int resampler_rate = 0;
  int resampler_out_channels = 0;
};

// Where reading picks up after a failed source read: the demuxer has lost its place by then
// (and FFmpeg's I/O keeps its error until a seek), so the next read seeks back to the last packet
// handed out since the last open or seek and drops the packets up to it.
struct ReadResume {
  bool pending = false;               // a source read failed; the next read goes back first
  int stream = -1;                    // stream of the last packet handed out, -1 none
  int64_t timestamp = AV_NOPTS_VALUE; // its decoding (else presentation) time, stream time base
  int64_t pos = -1;                   // its byte position, -1 unknown
  int at_pos = 0;                     // packets handed out at `pos` (laced blocks share one)
  bool skipping = false;              // dropping what was already handed out
  int skip_at_pos = 0;                // packets at `pos` still to drop
  double seek_seconds = 0;            // the last seek (the start after an open)
  int seek_stream = -1;
  int seek_flags = 1;
};

struct VexiContext {
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int64_t read_position = 0;
  int64_t file_size = 0;   // 0 = unknown
  int64_t probe_bytes = 0; // 0 = not set
  int64_t probe_us = 0;    // 0 = not set
  bool read_failed = false; // the last source read failed (cleared by the caller of a read)
  ReadResume resume;
  bool downmix = false;
  bool encrypted = false;   // a packet carried encryption data (its bytes are not the codec's)
  std::vector<StreamState> streams;
  int frame_stream = -1;    // stream of the frame in `frame`, -1 none
  AudioPlanes audio;        // the converted audio frame
  AudioPlanes batch;        // the last audio batch's output
  double batch_pts = 0;
  PictureOutput picture;    // the RGBA conversion of the video frame
  SubtitleSlot subtitle;    // the decoded subtitle and the prefetched cues
  HostSource host;
};

// Grows the per-stream table to the container's stream count (streams may appear while reading),
// reading each new stream's NAL configuration from its extradata.
void sync_stream_table(VexiContext& ctx);
// Closes the input and everything made for it; the context stays usable for another open.
void close_input(VexiContext& ctx);
// Seeks the open input (what vexi_seek_to does, without touching the read resume point).
int seek_media(VexiContext& ctx, double seconds, int stream, int flags);
// The stream's index entry of the key frame at or before `target` seconds, or null.
const AVIndexEntry* index_entry_before(AVStream& st, double target);
