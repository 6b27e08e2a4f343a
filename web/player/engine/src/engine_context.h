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
  SwrContext* resampler = nullptr;  // made for the shape below
  int resampler_in_channels = 0;
  int resampler_in_format = -1;
  int resampler_rate = 0;
  int resampler_out_channels = 0;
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
  bool downmix = false;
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
