// The whole engine on one fuzz input, as the page drives it: open from memory, read the stream
// information, then read and decode a bounded number of packets. Shared by the engine and the
// index-repair targets.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/memory_source.h"
#include "native_source.h"
#include "vexi_api.h"

extern "C" {
#include <libavutil/log.h>
}

class EngineSession {
 public:
  EngineSession(const uint8_t* data, size_t size) {
    static const bool quiet = (vexi_set_log_level(AV_LOG_QUIET), true);
    (void)quiet;
    source_.bytes.assign(data, data + size);
    ctx_ = open_memory_context(source_, streams_);
  }
  ~EngineSession() { vexi_destroy(ctx_); }
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;

  VexiContext* context() const { return ctx_; }
  // Streams of the opened file; 0 or less when the open failed.
  int streams() const { return streams_; }

  // Every record and text the page asks for after opening.
  void read_information() {
    char text[256];
    vexi_get_format_name(ctx_, text, sizeof text);
    vexi_get_metadata_title(ctx_, text, sizeof text);
    vexi_get_metadata_tag(ctx_, "artist", text, sizeof text);
    vexi_get_duration(ctx_);
    vexi_get_start_time(ctx_);
    for (int i = 0; i < vexi_get_chapter_count(ctx_); ++i) {
      vexi_get_chapter_start(ctx_, i);
      vexi_get_chapter_end(ctx_, i);
      vexi_get_chapter_title(ctx_, i, text, sizeof text);
    }
    uint8_t extradata[64];
    for (int i = 0; i < streams_; ++i) {
      StreamInfoRecord record{};
      vexi_get_stream_info(ctx_, i, &record);
      vexi_get_extradata(ctx_, i, extradata, sizeof extradata);
      types_.push_back(record.type);
    }
  }

  // Enables a decoder for every stream (the kinds the page decodes).
  void enable_decoders() {
    for (int i = 0; i < streams_; ++i) {
      if (types_.size() > static_cast<size_t>(i) && types_[i] <= 2) vexi_enable_decoder(ctx_, i, nullptr, 0);
    }
  }

  // Reads up to `packets` packets and decodes those of the enabled streams.
  void read_and_decode(int packets) {
    PacketInfoRecord record{};
    for (int n = 0; n < packets; ++n) {
      const int size = vexi_read_frame(ctx_, &record, buffer_.data(), static_cast<int>(buffer_.size()));
      if (size <= 0) return;
      const int stream = record.streamIndex;
      if (stream < 0 || static_cast<size_t>(stream) >= types_.size()) continue;
      if (types_[stream] == 2) {
        if (vexi_decode_subtitle(ctx_, stream, buffer_.data(), size, record.pts, record.duration) == 0) {
          double start = 0;
          double end = 0;
          char text[512];
          int width = 0, height = 0, x = 0, y = 0;
          vexi_get_subtitle_times(ctx_, &start, &end);
          vexi_get_subtitle_text(ctx_, text, sizeof text);
          if (vexi_get_subtitle_image_info(ctx_, &width, &height, &x, &y) == 0) {
            std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 4);
            vexi_get_subtitle_image_data(ctx_, picture.data(), static_cast<int>(picture.size()));
          }
          vexi_free_subtitle(ctx_);
        }
        continue;
      }
      if (vexi_send_packet(ctx_, stream, buffer_.data(), size, record.pts, record.dts, record.keyframe) != 0) continue;
      while (vexi_receive_frame(ctx_, stream) == 0) {
        vexi_get_frame_pts(ctx_, stream);
        if (types_[stream] == 0) {
          vexi_get_frame_rgba(ctx_, 32, 32);
        } else {
          for (int c = 0; c < vexi_get_frame_channels(ctx_); ++c) vexi_get_frame_data(ctx_, c);
        }
      }
    }
  }

 private:
  MemorySource source_;
  VexiContext* ctx_ = nullptr;
  int streams_ = 0;
  std::vector<int> types_;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(1 << 20);
};
