// vexi_get_stream_info and vexi_get_extradata: what the page needs to know of each stream.
#include <cmath>
#include <cstring>

#include "colour_fields.h"
#include "engine_context.h"
#include "text_copy.h"
#include "vexi_api.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libavutil/spherical.h>
}

namespace {

// The shared argument check of both exported readers: a null context, a context with no open
// format and an index out of range all give null, which they turn into -1.
const AVStream* stream_at(const VexiContext* ctx, int stream) {
  if (!ctx || !ctx->format || stream < 0 || static_cast<unsigned>(stream) >= ctx->format->nb_streams) return nullptr;
  return ctx->format->streams[stream];
}

int stream_kind(AVMediaType type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO: return 0;
    case AVMEDIA_TYPE_AUDIO: return 1;
    case AVMEDIA_TYPE_SUBTITLE: return 2;
    default: return 3;
  }
}

// An empty value counts as missing, so that an empty title still lets the label fall back to
// handler_name.
const char* tag(const AVDictionary* metadata, const char* key) {
  const AVDictionaryEntry* e = av_dict_get(metadata, key, nullptr, 0);
  return e && e->value && e->value[0] ? e->value : nullptr;
}

// Clockwise degrees for display from the display matrix (counter-clockwise angle θ there).
int display_rotation(const AVStream* st) {
  const uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
  if (!matrix) return 0;
  const double theta = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
  // A matrix that cannot be inverted has no angle, and rounding NaN to an integer has no defined
  // result.
  if (std::isnan(theta)) return 0;
  // An angle of 90 counter-clockwise becomes 270 clockwise, and -90 becomes 90.
  const double clockwise = theta > 0 ? 360.0 - theta : -theta;
  // The remainder is taken after rounding: an angle of 0.2 gives 359.8, which rounds to 360 and
  // must be reported as 0.
  const int degrees = static_cast<int>(std::lround(clockwise)) % 360;
  return degrees < 0 ? degrees + 360 : degrees;
}

// The value later FFmpeg releases give a half equirectangular (180°) picture.
constexpr int kHalfEquirectangular = 4;

// A tile whose bounds leave the middle half of the sphere's width and its whole height: FFmpeg
// 5.1 has no projection of its own for this 180° picture. Bounds are 0.32 fixed-point fractions.
bool is_front_half(const AVSphericalMapping& mapping) {
  // Two to the power 32, the unit of the bounds: 1073741824 / 4294967296 = 0.25, a quarter of the
  // width cut off on that side.
  constexpr double kFraction = 4294967296.0;
  constexpr double kTolerance = 0.01;
  const double left = mapping.bound_left / kFraction;
  const double right = mapping.bound_right / kFraction;
  return mapping.bound_top == 0 && mapping.bound_bottom == 0 && std::fabs(left - 0.25) < kTolerance &&
         std::fabs(right - 0.25) < kTolerance;
}

int projection(const AVStream* st) {
  size_t size = 0;
  const uint8_t* data = av_stream_get_side_data(st, AV_PKT_DATA_SPHERICAL, &size);
  // Side data shorter than the structure is treated as no mapping, since the copy below reads the
  // whole structure.
  if (!data || size < sizeof(AVSphericalMapping)) return 0;
  AVSphericalMapping mapping;
  std::memcpy(&mapping, data, sizeof(mapping));
  if (mapping.projection == AV_SPHERICAL_EQUIRECTANGULAR_TILE && is_front_half(mapping)) return kHalfEquirectangular;
  // Shifted by one so that 0 can mean no mapping: plain equirectangular, 0 in FFmpeg, is reported
  // as 1.
  return static_cast<int>(mapping.projection) + 1;
}

// Seconds, from the stream's own duration if it has a usable one, otherwise from the whole file's.
// The first counts in time base units (180000 at 1/90000 is 2 seconds), the second in
// microseconds. 0 means unknown.
double stream_duration(const AVFormatContext* fmt, const AVStream* st) {
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0 && st->time_base.den > 0 && st->time_base.num > 0) {
    return static_cast<double>(st->duration) * av_q2d(st->time_base);
  }
  if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0) return static_cast<double>(fmt->duration) / AV_TIME_BASE;
  return 0;
}

}  // namespace

VEXI_API int vexi_get_stream_count(VexiContext* ctx) {
  return ctx && ctx->format ? static_cast<int>(ctx->format->nb_streams) : 0;
}

// Returns 0 with the record filled, or -1 with the record untouched.
VEXI_API int vexi_get_stream_info(VexiContext* ctx, int stream, StreamInfoRecord* record) {
  const AVStream* st = stream_at(ctx, stream);
  if (!st || !record) return -1;
  // Clears whatever the page's memory held before, so fields that do not apply to this kind of
  // stream read as 0 or empty text.
  std::memset(record, 0, sizeof(*record));
  const AVCodecParameters* par = st->codecpar;
  record->index = stream;
  record->type = stream_kind(par->codec_type);
  record->codecId = static_cast<int32_t>(par->codec_id);
  copy_text(avcodec_get_name(par->codec_id), record->codecName, sizeof(record->codecName));
  record->duration = stream_duration(ctx->format, st);
  record->bitRate = par->bit_rate > 0 ? par->bit_rate : 0;
  record->extradataSize = par->extradata && par->extradata_size > 0 ? par->extradata_size : 0;
  record->profile = par->profile;
  record->level = par->level;
  copy_text(tag(st->metadata, "language"), record->language, sizeof(record->language));
  // The title is preferred, then the handler name; with neither, copy_text is handed null, as it
  // is for a missing language.
  const char* label = tag(st->metadata, "title");
  copy_text(label ? label : tag(st->metadata, "handler_name"), record->label, sizeof(record->label));
  record->isAttachedPic = (st->disposition & AV_DISPOSITION_ATTACHED_PIC) ? 1 : 0;
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
    record->width = par->width;
    record->height = par->height;
    // An unknown rate can have a zero denominator, and dividing by it would put infinity or NaN in
    // the record.
    record->frameRate = st->avg_frame_rate.den != 0 ? av_q2d(st->avg_frame_rate) : 0;
    record->rotation = display_rotation(st);
    // A number outside its enumeration has no name, as FFmpeg answers for an unknown one.
    copy_text(av_color_primaries_name(enum_within(par->color_primaries, AVCOL_PRI_NB)),
              record->colorPrimaries, sizeof(record->colorPrimaries));
    copy_text(av_color_transfer_name(enum_within(par->color_trc, AVCOL_TRC_NB)),
              record->colorTransfer, sizeof(record->colorTransfer));
    copy_text(av_color_space_name(enum_within(par->color_space, AVCOL_SPC_NB)),
              record->colorMatrix, sizeof(record->colorMatrix));
    copy_text(av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format)), record->pixelFormat,
              sizeof(record->pixelFormat));
    copy_text(av_color_range_name(enum_within(par->color_range, AVCOL_RANGE_NB)),
              record->colorRange, sizeof(record->colorRange));
    record->projection = projection(st);
  } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
    record->channels = par->ch_layout.nb_channels;
    record->sampleRate = par->sample_rate;
  }
  return 0;
}

// Copies at most size bytes and returns the number copied, so a short buffer gets a truncated
// block: 40 bytes of extradata into a buffer of 16 returns 16. The full length is in the stream
// record's extradataSize.
VEXI_API int vexi_get_extradata(VexiContext* ctx, int stream, uint8_t* buffer, int size) {
  const AVStream* st = stream_at(ctx, stream);
  if (!st || !buffer || size < 0) return -1;
  const AVCodecParameters* par = st->codecpar;
  // A stream without extradata is a valid answer of 0, distinct from the -1 for bad arguments.
  if (!par->extradata || par->extradata_size <= 0) return 0;
  const int copied = par->extradata_size < size ? par->extradata_size : size;
  std::memcpy(buffer, par->extradata, static_cast<size_t>(copied));
  return copied;
}
