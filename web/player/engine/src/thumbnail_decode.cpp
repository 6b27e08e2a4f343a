// The thumbnail family's decoding: the held packet decoded alone (the decoder drained and reset
// around it, so no picture waits behind a reorder delay) into planes or a small RGBA picture.
#include <cmath>

#include "error_codes.h"
#include "thumbnail_context.h"
#include "vexi_api.h"

namespace {

AVCodecContext* thumbnail_decoder(VexiThumbnail& thumb, int& error) {
  StreamState& state = thumb.media->streams[thumb.stream];
  if (!state.decoder) {
    error = vexi_enable_decoder(thumb.media, thumb.stream, nullptr, 0);
    if (error < 0) return nullptr;
  }
  return state.decoder;
}

int decode_held(VexiThumbnail* thumb) {
  if (!thumb || !thumb->media || !thumb->media->format || thumb->stream < 0 || thumb->bytes.empty()) return -1;
  int error = 0;
  AVCodecContext* dec = thumbnail_decoder(*thumb, error);
  if (!dec) return error;
  av_frame_unref(thumb->frame);
  avcodec_flush_buffers(dec);
  int ret = avcodec_send_packet(dec, thumb->held);
  if (ret >= 0) {
    ret = avcodec_receive_frame(dec, thumb->frame);
    if (ret == AVERROR(EAGAIN)) {
      avcodec_send_packet(dec, nullptr);
      ret = avcodec_receive_frame(dec, thumb->frame);
    }
  }
  avcodec_flush_buffers(dec);
  if (ret < 0) {
    av_frame_unref(thumb->frame);
    return normalize_error(ret);
  }
  return 0;
}

bool has_frame(const VexiThumbnail* thumb) {
  return thumb && thumb->frame && thumb->frame->width > 0 && thumb->frame->height > 0 && thumb->frame->data[0];
}

// The output size: a side of 0 follows the other by the displayed aspect ratio (the frame's
// sample aspect ratio applied), both 0 = the frame's own size.
void output_size(const AVFrame& frame, int& width, int& height) {
  if (width <= 0 && height <= 0) {
    width = frame.width;
    height = frame.height;
    return;
  }
  const double sar = frame.sample_aspect_ratio.num > 0 && frame.sample_aspect_ratio.den > 0
                         ? av_q2d(frame.sample_aspect_ratio) : 1.0;
  const double aspect = frame.width * sar / frame.height;
  if (height <= 0) height = static_cast<int>(std::lround(width / aspect));
  if (width <= 0) width = static_cast<int>(std::lround(height * aspect));
  if (width < 1) width = 1;
  if (height < 1) height = 1;
}

}  // namespace

VEXI_API int vexi_thumbnail_decode_planes(VexiThumbnail* thumb) {
  const int ret = decode_held(thumb);
  return ret < 0 ? ret : thumb->frame->format;
}

VEXI_API const uint8_t* vexi_thumbnail_frame_plane(VexiThumbnail* thumb, int plane) {
  if (!has_frame(thumb) || plane < 0 || plane >= AV_NUM_DATA_POINTERS) return nullptr;
  return thumb->frame->data[plane];
}

VEXI_API int vexi_thumbnail_frame_linesize(VexiThumbnail* thumb, int plane) {
  return vexi_thumbnail_frame_plane(thumb, plane) ? thumb->frame->linesize[plane] : 0;
}

VEXI_API int vexi_thumbnail_frame_width(VexiThumbnail* thumb) { return has_frame(thumb) ? thumb->frame->width : 0; }
VEXI_API int vexi_thumbnail_frame_height(VexiThumbnail* thumb) { return has_frame(thumb) ? thumb->frame->height : 0; }

VEXI_API const uint8_t* vexi_thumbnail_decode_rgba(VexiThumbnail* thumb, int width, int height) {
  if (thumb) {
    thumb->rgba_width = 0;
    thumb->rgba_height = 0;
  }
  if (decode_held(thumb) < 0 || !has_frame(thumb)) return nullptr;
  output_size(*thumb->frame, width, height);
  const uint8_t* rgba = thumb->picture.convert(*thumb->frame, width, height, PictureOutput::Scaling::kArea);
  // The decoded picture is not needed once scaled: its memory goes back at once.
  av_frame_unref(thumb->frame);
  if (!rgba) return nullptr;
  thumb->rgba_width = width;
  thumb->rgba_height = height;
  return rgba;
}

VEXI_API int vexi_thumbnail_rgba_width(VexiThumbnail* thumb) { return thumb ? thumb->rgba_width : 0; }
VEXI_API int vexi_thumbnail_rgba_height(VexiThumbnail* thumb) { return thumb ? thumb->rgba_height : 0; }
VEXI_API int vexi_thumbnail_rgba_size(VexiThumbnail* thumb) { return thumb && thumb->rgba_width ? thumb->picture.size() : 0; }
