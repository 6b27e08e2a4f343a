// The video frame family: the decoded picture's shape and planes, and its RGBA conversion.
#include "picture_output.h"

#include <cstring>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "colour_fields.h"
#include "engine_context.h"
#include "engine_log.h"
#include "vexi_api.h"

namespace {

// Larger outputs are refused (8192 x 8192 RGBA is 256 MiB).
constexpr int kMaxSide = 8192;
// Equals 8192 * 8192 * 4 and stays below the int limit, which the casts to size_ and capacity_
// rely on.
constexpr int64_t kMaxBytes = int64_t{256} << 20;

// libswscale's coefficient table for an FFmpeg colour matrix (BT.601 for unknown ones).
int sws_matrix(AVColorSpace space) {
  switch (space) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    default: return SWS_CS_DEFAULT;
  }
}

}  // namespace

// Scales and converts the frame to RGBA in a buffer this object owns. The pointer stays valid
// until release() or a later call that needs more room, and the next conversion overwrites the
// pixels. Size and linesize are cleared first and set last, so after a failure they read 0.
const uint8_t* PictureOutput::convert(const AVFrame& frame, int width, int height, Scaling scaling) {
  size_ = 0;
  linesize_ = 0;
  if (frame.width <= 0 || frame.height <= 0 || frame.format < 0) return nullptr;
  const auto format = static_cast<AVPixelFormat>(frame.format);
  if (!sws_isSupportedInput(format)) return nullptr;
  // One missing side is enough to drop both: a request of 640 x 0 gives the frame's own size.
  if (width <= 0 || height <= 0) {
    width = frame.width;
    height = frame.height;
  }
  if (width > kMaxSide || height > kMaxSide) return nullptr;
  const int64_t bytes = int64_t{width} * height * 4;
  if (bytes > kMaxBytes) return nullptr;

  const int flags = scaling == Scaling::kArea ? SWS_AREA : SWS_FAST_BILINEAR;
  const int shape[6] = {frame.width, frame.height, frame.format, width, height, flags};
  if (std::memcmp(shape, shape_, sizeof(shape)) != 0) {
    // A changed shape can make sws_getCachedContext free the scaler and return a new one, perhaps
    // at the same address, so comparing pointers alone could miss that its colour details are not
    // set yet.
    configured_ = nullptr;
    std::memcpy(shape_, shape, sizeof(shape));
  }
  scaler_ = sws_getCachedContext(scaler_, frame.width, frame.height, format, width, height, AV_PIX_FMT_RGBA,
                                 flags, nullptr, nullptr, nullptr);
  if (!scaler_) return nullptr;
  // The frame's own matrix and range, full-range RGB out; set again only when one of them or the
  // scaler changes (setting them rebuilds the conversion tables).
  const bool is_yuv = !(av_pix_fmt_desc_get(format)->flags & AV_PIX_FMT_FLAG_RGB);
  const int matrix = sws_matrix(enum_within(frame.colorspace, AVCOL_SPC_NB));
  const int range = enum_number(frame.color_range) == AVCOL_RANGE_JPEG ? 1 : 0;
  if (is_yuv && (scaler_ != configured_ || matrix != matrix_ || range != range_)) {
    // Brightness 0 is neutral, and so are contrast and saturation at 1 << 16, which is 1.0 in
    // 16.16 fixed point.
    sws_setColorspaceDetails(scaler_, sws_getCoefficients(matrix), range, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                             1 << 16, 1 << 16);
    configured_ = scaler_;
    matrix_ = matrix;
    range_ = range;
  }
  // The buffer only grows: after 1920 x 1080 (8294400 bytes) a 640 x 360 picture reuses it. Old
  // pixels need not survive, so it is freed before the larger one is allocated.
  if (bytes > capacity_) {
    av_freep(&buffer_);
    buffer_ = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(bytes)));
    capacity_ = buffer_ ? static_cast<int>(bytes) : 0;
    if (!buffer_) {
      VEXI_LOG(AV_LOG_ERROR, "Failed to allocate RGB buffer\n");
      return nullptr;
    }
  }
  uint8_t* planes[4] = {buffer_, nullptr, nullptr, nullptr};
  int strides[4] = {width * 4, 0, 0, 0};
  const int rows = sws_scale(scaler_, frame.data, frame.linesize, 0, frame.height, planes, strides);
  if (rows != height) return nullptr;
  size_ = static_cast<int>(bytes);
  linesize_ = width * 4;
  return buffer_;
}

// shape_ keeps its values, but the null configured_ makes the next YUV conversion set the colour
// details again. Clearing the pointers lets release() be called twice.
void PictureOutput::release() {
  sws_freeContext(scaler_);
  scaler_ = nullptr;
  configured_ = nullptr;
  matrix_ = -1;
  range_ = -1;
  av_freep(&buffer_);
  capacity_ = 0;
  size_ = 0;
  linesize_ = 0;
}

// frame_stream is checked against nb_streams before it indexes streams, and the codec type check
// keeps other streams' frames from being read as pictures.
bool has_video_frame(const VexiContext& ctx) {
  return ctx.frame_stream >= 0 && ctx.frame && ctx.frame->width > 0 && ctx.frame->height > 0 &&
         ctx.format && static_cast<unsigned>(ctx.frame_stream) < ctx.format->nb_streams &&
         ctx.format->streams[ctx.frame_stream]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
}

const uint8_t* video_frame_plane(const VexiContext& ctx, int plane) {
  if (!has_video_frame(ctx) || plane < 0 || plane >= AV_NUM_DATA_POINTERS) return nullptr;
  return ctx.frame->data[plane];
}

VEXI_API int vexi_get_frame_width(VexiContext* ctx) { return ctx && has_video_frame(*ctx) ? ctx->frame->width : 0; }
VEXI_API int vexi_get_frame_height(VexiContext* ctx) { return ctx && has_video_frame(*ctx) ? ctx->frame->height : 0; }
// No picture is -1 here, not 0, because 0 is a real pixel format.
VEXI_API int vexi_get_frame_format(VexiContext* ctx) { return ctx && has_video_frame(*ctx) ? ctx->frame->format : -1; }

VEXI_API int vexi_get_frame_linesize(VexiContext* ctx, int plane) {
  // A plane the pixel format does not use has a null pointer and answers 0.
  if (!ctx || !video_frame_plane(*ctx, plane)) return 0;
  return ctx->frame->linesize[plane];
}

VEXI_API const uint8_t* vexi_get_frame_rgba(VexiContext* ctx, int width, int height) {
  if (!ctx || !has_video_frame(*ctx)) return nullptr;
  return ctx->picture.convert(*ctx->frame, width, height);
}

// Both getters describe the last conversion, so ask them after vexi_get_frame_rgba.
VEXI_API int vexi_get_frame_rgba_size(VexiContext* ctx) { return ctx ? ctx->picture.size() : 0; }
VEXI_API int vexi_get_frame_rgba_linesize(VexiContext* ctx) { return ctx ? ctx->picture.linesize() : 0; }
