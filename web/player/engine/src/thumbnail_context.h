// The state of the thumbnail family: an engine context of its own over the same medium, the one
// video stream it reads, the packet it holds and the decoder that turns it into a picture.
#pragma once

#include <cstdint>
#include <vector>

#include "engine_context.h"
#include "picture_output.h"

struct VexiThumbnail {
  VexiContext* media = nullptr;  // demuxing only: its streams other than `stream` are discarded
  int stream = -1;
  AVPacket* held = nullptr;       // the packet handed out last (empty when none)
  std::vector<uint8_t> bytes;     // its bytes as the page gets them
  double held_pts = 0;
  AVCodecContext* decoder = nullptr;  // opened at the first decode
  AVFrame* frame = nullptr;
  PictureOutput picture;
  int rgba_width = 0;
  int rgba_height = 0;
  // How far the last key frame's presentation time led its decoding time: an index of decoding
  // times (MP4's) is looked up that much earlier to find the key frame a seek shows.
  double index_lead = 0;
};
